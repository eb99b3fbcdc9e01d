// Kills the settings writer at random moments while it saves, the given
// number of rounds, and checks after each kill that the settings file is
// whole and, at the end, that nothing else was left in its directory.
//
//   settings_kill_soak ROUNDS [SEED]
//
// Prints one summary line; exits 0 only with no invalid file and nothing
// left behind. The writer is the settings_writer beside this program.

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/async/task.h"
#include "app/settings/preference_store.h"
#include "tests/app/settings/settings_writer.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace gloamer;

int usage() {
  std::fprintf(stderr, "usage: settings_kill_soak ROUNDS [SEED]\n");
  return 2;
}

// Whether the file is a whole one: foreign members as they were, and a blob
// (when there is one) carrying one whole count that never goes back.
std::string checkFile(const fs::path& file, int64_t& last) {
  const auto text = testing::readWholeFile(file);
  if (!text) {
    return "no file";
  }
  try {
    const SettingsMembers members = decodeSettingsFile(*text);
    const SettingsMembers::Member* theirs = members.find("theirs");
    if (theirs == nullptr || theirs->text != R"("theirs":[1,2])") {
      return "a foreign member changed";
    }
    if (const auto blob = readTextMember(members, "gloamer.blob")) {
      const auto whole = testing::writerBlobCount(*blob);
      if (!whole) {
        return "a mixed or cut value";
      }
      if (*whole < last) {
        return "the value went back";
      }
      last = *whole;
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

int othersIn(const fs::path& dir) {
  int others = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() != PreferenceStore::kFileName) {
      ++others;
    }
  }
  return others;
}

// Starts the writer, kills it after delayUs once its store is open (or lets
// it end when delayUs is negative); false when it never got ready.
bool runWriter(const std::string& writer, int delayUs, const char* mode = nullptr) {
  const gchar* argv[] = {writer.c_str(), mode, nullptr};
  GPid pid = 0;
  int out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr, &out,
                                nullptr, &error)) {
    std::fprintf(stderr, "cannot start %s: %s\n", writer.c_str(), error->message);
    g_error_free(error);
    return false;
  }
  char ready[6] = {};
  const ssize_t got = read(out, ready, 5);
  close(out);
  if (delayUs >= 0) {
    g_usleep(delayUs);
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  return got == 5 && std::string(ready) == "ready";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    return usage();
  }
  const int rounds = std::atoi(argv[1]);
  if (rounds <= 0) {
    return usage();
  }
  const guint32 seed = argc == 3 ? static_cast<guint32>(std::strtoul(argv[2], nullptr, 10)) : 5;
  const std::string writer =
      (fs::read_symlink("/proc/self/exe").parent_path() / "settings_writer").string();

  testing::ScratchDir data;
  testing::ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
  const fs::path dir = data.path() / "settings_writer";
  const fs::path file = dir / PreferenceStore::kFileName;
  testing::writeWholeFile(file, R"({"theirs":[1,2]})");

  GRand* rand = g_rand_new_with_seed(seed);
  int invalid = 0;
  int seenAfterKill = 0;
  int64_t last = 0;
  for (int round = 0; round < rounds; ++round) {
    if (!runWriter(writer, g_rand_int_range(rand, 0, 15000))) {
      std::fprintf(stderr, "round %d: the writer did not get ready\n", round);
      return 1;
    }
    const std::string problem = checkFile(file, last);
    if (!problem.empty()) {
      ++invalid;
      std::fprintf(stderr, "round %d: %s\n", round, problem.c_str());
    }
    seenAfterKill += othersIn(dir);
  }
  g_rand_free(rand);
  // One more opening, as the next start would make, then nothing may be left.
  const bool opened = runWriter(writer, -1, "open");
  const int leftBehind = othersIn(dir);
  std::printf(
      "%d rounds, %lld edits: %d invalid files, %d files left behind (%d seen right after a kill, "
      "removed by the next opening)\n",
      rounds, static_cast<long long>(last), invalid, leftBehind, seenAfterKill);
  if (!opened || last == 0) {
    std::fprintf(stderr, "%s\n", opened ? "the writer never got to write" : "cannot open");
    return 1;
  }
  return invalid == 0 && leftBehind == 0 ? 0 : 1;
}
