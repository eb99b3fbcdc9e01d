// Rewrites one preference in a loop until it is killed (or ten seconds have
// passed); prints "ready" once the store is open. Driven by the crash test.
// Given "open", it only opens the store, as a start of the app would.
// Given "save SECONDS", it saves a small value for that long and prints
// "saves N failed F"; given "start SECONDS", it opens a fresh store over and
// over for that long, as instances of the app starting one after another
// would, and prints "starts N". The two together show whether a start can
// undo another instance's save.

#include "tests/app/settings/settings_writer.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings/preference_store.h"

namespace {

using Clock = std::chrono::steady_clock;

gloamer::Task<> saveFor(Clock::duration length, int& status) {
  gloamer::PreferenceStore store;
  co_await store.open();
  std::puts("ready");
  std::fflush(stdout);
  long saves = 0;
  long failed = 0;
  for (const auto end = Clock::now() + length; Clock::now() < end; ++saves) {
    if (!co_await store.setInt("minutes_before", saves)) {
      ++failed;
    }
  }
  std::printf("saves %ld failed %ld\n", saves, failed);
  status = failed == 0 && saves > 0 ? 0 : 1;
}

gloamer::Task<> startFor(Clock::duration length, int& status) {
  std::puts("ready");
  std::fflush(stdout);
  long starts = 0;
  for (const auto end = Clock::now() + length; Clock::now() < end; ++starts) {
    gloamer::PreferenceStore store;
    co_await store.open();
  }
  std::printf("starts %ld\n", starts);
  status = starts > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const auto length = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 0);
  using gloamer::testing::writerBlob;
  bool done = false;
  int status = 0;
  auto loop = [&]() -> gloamer::Task<> {
    try {
      if (mode == "save") {
        co_await saveFor(length, status);
      } else if (mode == "start") {
        co_await startFor(length, status);
      } else {
        gloamer::PreferenceStore store;
        co_await store.open();
        int64_t count = 0;
        if (const auto blob = store.getString("blob")) {
          count = gloamer::testing::writerBlobCount(*blob).value_or(0);
        }
        std::puts("ready");
        std::fflush(stdout);
        const auto deadline =
            mode == "open" ? Clock::now() : Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
          ++count;
          co_await store.setString("blob", writerBlob(count));
        }
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "settings_writer: %s\n", e.what());
      status = 1;
    }
    done = true;
  };
  gloamer::Task<> running = loop();
  while (!done) {
    g_main_context_iteration(nullptr, TRUE);
  }
  return status;
}
