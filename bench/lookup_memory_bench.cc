// Private memory kept by sunset lookups: the app in its window, USS before
// the first lookup and 5 s after the sixth, in a process that has not loaded
// the HTTP library before its first lookup, as the program has not.
//
//   lookup_memory_bench [--lookups N]
//
// The lookups verify the server against the system's trust store, as the
// program does: in a mount namespace of its own (which takes root), the
// system store's file is replaced for this process alone by one that holds
// the store and the test server's authority, so that the TLS library parses
// the whole store, as it does for the real service. The server is
// lookup_bench --serve, beside this program.
// Prints {"uss_before_mib": [x], "uss_after_mib": [y], "lookups": [n]}.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/home_screen/home_screen.h"
#include "app/lookup/sunset_lookup_config.h"
#include "bench/bench_support.h"
#include "bench/lookup_server.h"
#include "embedding/embedding.h"
#include "tests/support/gui_harness.h"

namespace gloamer::bench {
namespace {

// Where the system's TLS library reads its trust store on Debian.
const char* const kSystemStore = "/etc/ssl/certs/ca-certificates.crt";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail("cannot read " + path);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Private_Clean + Private_Dirty of this process, in MiB.
double ussMib() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string name;
  long long kb = 0;
  long long total = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> name >> kb && (name == "Private_Clean:" || name == "Private_Dirty:")) {
      total += kb;
    }
  }
  return static_cast<double>(total) / 1024.0;
}

LookupServer startServer() {
  const char* program = embedding_program_path();
  if (program == nullptr) {
    fail("cannot find this program");
  }
  const std::string self = program;
  return startLookupServer(self.substr(0, self.rfind('/') + 1) + "lookup_bench");
}

// The system store and the server's authority, in place of the system store
// for this process's namespace alone.
void trustServerBesideSystemStore(const LookupServer& server) {
  char path[] = "/tmp/bench-store-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    fail("cannot make the trust file");
  }
  const std::string text = readAll(kSystemStore) + "\n" + readAll(server.authorityFile);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    fail("cannot write the trust file");
  }
  close(fd);
  if (mount(path, kSystemStore, nullptr, MS_BIND, nullptr) != 0) {
    fail(std::string("cannot put the trust file in place: ") + std::strerror(errno));
  }
  unlink(path);
}

int run(int argc, char** argv) {
  const int lookups = intOption(argc, argv, "--lookups", 6);
  // Before any thread starts: a namespace is unshared by one thread alone.
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    fail(std::string("no mount namespace of its own (needs root): ") + std::strerror(errno));
  }
  LookupServer server = startServer();
  trustServerBesideSystemStore(server);
  std::setlocale(LC_ALL, "C.UTF-8");
  if (!gtk_init_check(&argc, &argv)) {
    fail("no display");
  }
  sunsetLookupConfig() = {server.baseUrl, {}, {}};

  double before = 0;
  double after = 0;
  {
    testing::AppWindow app;
    HomeScreenState& state = app.state();
    state.latController->setText("48");
    state.lngController->setText("2.35");
    settle(5000);
    before = ussMib();
    for (int i = 0; i < lookups; ++i) {
      state.sunsetController->setText("");
      // As the fetch button starts it; a click would land on the snack bar
      // that the lookup before left over the button.
      spawn(state.fetchSunset());
      if (!waitFor([&] { return !state.isFetching; })) {
        fail("a lookup did not end; the snack bar shows \"" + state.snackArea()->current() + "\"");
      }
      if (state.sunsetController->text().empty()) {
        fail("a lookup brought no sunset; the snack bar shows \"" + state.snackArea()->current() +
             "\"");
      }
    }
    settle(5000);
    after = ussMib();
  }
  close(server.input);
  waitpid(server.pid, nullptr, 0);
  printSeries(
      {{"uss_before_mib", {before}}, {"uss_after_mib", {after}}, {"lookups", {double(lookups)}}});
  return 0;
}

}  // namespace
}  // namespace gloamer::bench

int main(int argc, char** argv) { return gloamer::bench::run(argc, argv); }
