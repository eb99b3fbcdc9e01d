// Rewrites one preference in a loop until it is killed (or ten seconds have
// passed); prints "ready" once the store is open. Driven by the crash test.
// Given "open", it only opens the store, as a start of the app would.

#include "tests/app/settings/settings_writer.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/settings/preference_store.h"

int main(int argc, char** argv) {
  const bool openOnly = argc > 1 && std::string(argv[1]) == "open";
  using gloamer::testing::writerBlob;
  gloamer::PreferenceStore store;
  bool done = false;
  int status = 0;
  auto loop = [&]() -> gloamer::Task<> {
    try {
      co_await store.open();
      int64_t count = 0;
      if (const auto blob = store.getString("blob")) {
        count = gloamer::testing::writerBlobCount(*blob).value_or(0);
      }
      std::puts("ready");
      std::fflush(stdout);
      const auto deadline = openOnly ? std::chrono::steady_clock::now()
                                     : std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        ++count;
        co_await store.setString("blob", writerBlob(count));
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
