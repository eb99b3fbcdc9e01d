// The sunset lookup on loopback: the app in its window, from the click on
// the fetch button to "Sunset: ..." in the snack bar, against curl fetching
// the same reply from the same HTTPS server, run alternately.
//
//   lookup_bench [--runs N]
//
// The server lives in a child process (this program with --serve), so that
// it answers while curl runs and the app's main loop is not its own. Each app
// run gets a fresh window, so its snack shows at once instead of queueing
// behind the last one. Prints {"gloamer_ms": [...], "curl_ms": [...]}.

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "app/home_screen/home_screen.h"
#include "app/lookup/sunset_lookup_config.h"
#include "app/lookup/sunset_reply.h"
#include "bench/bench_support.h"
#include "bench/lookup_server.h"
#include "embedding/embedding.h"
#include "tests/support/gui_harness.h"
#include "tests/support/https_server.h"
#include "tests/support/input.h"

extern char** environ;

namespace gloamer::bench {
namespace {

const char* const kReply =
    R"({"latitude":48.0,"daily":{"time":["2024-06-21"],"sunset":["2024-06-21T21:33"]}})";

// The child: serves the reply until its stdin closes (the bench has ended).
int serve() {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  testing::HttpsServer server;
  server.reply({200, {{"Content-Type", "application/json"}}, kReply});
  gchar* anchors = nullptr;
  g_object_get(testing::HttpsServer::clientTrust(), "anchors", &anchors, nullptr);
  std::printf("%s %s\n", server.baseUrl().c_str(), anchors);
  std::fflush(stdout);
  g_free(anchors);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(
      STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](gint, GIOCondition, gpointer l) {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  return 0;
}

LookupServer startServer() {
  const char* program = embedding_program_path();
  if (program == nullptr) {
    fail("cannot find this program");
  }
  return startLookupServer(program);
}

// One lookup in a fresh window: milliseconds from the click to the snack.
double appLookup() {
  testing::AppWindow app;
  HomeScreenState& state = app.state();
  // What a previous run saved comes back at start; let that settle.
  settle(200);
  if (!waitFor([&] { return state.snackArea()->current().empty(); })) {
    fail("a snack stayed on screen before the lookup");
  }
  state.latController->setText("48");
  state.lngController->setText("2.35");
  GtkWidget* fetch = app.find("Fetch sunset from Open-Meteo");
  if (fetch == nullptr) {
    fail("no fetch button");
  }
  GtkAllocation a;
  gtk_widget_get_allocation(fetch, &a);
  const int64_t start = monotonicNs();
  testing::click(fetch, a.width / 2.0, a.height / 2.0);
  const bool shown =
      waitFor([&] { return state.snackArea()->current().rfind("Sunset: ", 0) == 0; });
  const int64_t end = monotonicNs();
  if (!shown) {
    fail("no sunset snack; the snack bar shows \"" + state.snackArea()->current() + "\"");
  }
  return (end - start) / 1e6;
}

double curlFetch(const LookupServer& server, const std::string& url) {
  std::vector<std::string> args = {
      "curl", "--silent", "--fail", "--output", "/dev/null", "--cacert", server.authorityFile, url};
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const int64_t start = monotonicNs();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
    fail("cannot start curl");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const int64_t end = monotonicNs();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("curl failed");
  }
  return (end - start) / 1e6;
}

int run(int argc, char** argv) {
  const int runs = intOption(argc, argv, "--runs", 20);
  LookupServer server = startServer();
  std::setlocale(LC_ALL, "C.UTF-8");
  if (!gtk_init_check(&argc, &argv)) {
    fail("no display");
  }
  GError* error = nullptr;
  GTlsDatabase* trust = g_tls_file_database_new(server.authorityFile.c_str(), &error);
  if (trust == nullptr) {
    fail(std::string("cannot read the authority: ") + error->message);
  }
  sunsetLookupConfig() = {server.baseUrl, GObjectPtr<GTlsDatabase>(trust)};
  const std::string url = forecastUrl(server.baseUrl, 48, 2.35);

  appLookup();  // warm both paths: the first of each loads what later ones reuse
  curlFetch(server, url);
  std::vector<double> app;
  std::vector<double> curl;
  for (int i = 0; i < runs; ++i) {
    app.push_back(appLookup());
    curl.push_back(curlFetch(server, url));
  }
  close(server.input);
  waitpid(server.pid, nullptr, 0);
  printSeries({{"gloamer_ms", app}, {"curl_ms", curl}});
  return 0;
}

}  // namespace
}  // namespace gloamer::bench

int main(int argc, char** argv) {
  if (gloamer::bench::flag(argc, argv, "--serve")) {
    return gloamer::bench::serve();
  }
  return gloamer::bench::run(argc, argv);
}
