#pragma once

// Small helpers shared by the benchmark programs that run the app in a
// window: waiting on the main loop without spinning, clocks, and the one
// JSON line each program prints for bench/bench.py.

#include <glib.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gloamer::bench {

inline int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// CPU time of the calling thread, which is the UI thread in these programs.
inline int64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Runs the default main loop, sleeping while nothing is due, until done()
// holds; false when timeoutMs passed first. Unlike a polling pump this adds
// no wake-ups of its own to what is measured.
inline bool waitFor(const std::function<bool()>& done, guint timeoutMs = 30000) {
  bool expired = false;
  const guint timer = g_timeout_add(
      timeoutMs,
      +[](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) {
    g_main_context_iteration(nullptr, TRUE);
  }
  if (!expired) {
    g_source_remove(timer);
  }
  return done();
}

// Runs the main loop for ms milliseconds.
inline void settle(guint ms) {
  bool over = false;
  g_timeout_add(
      ms,
      +[](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &over);
  while (!over) {
    g_main_context_iteration(nullptr, TRUE);
  }
}

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// The value of --name N on the command line, or fallback.
inline int intOption(int argc, char** argv, const std::string& name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (name == argv[i]) {
      return std::atoi(argv[i + 1]);
    }
  }
  return fallback;
}

inline bool flag(int argc, char** argv, const std::string& name) {
  for (int i = 1; i < argc; ++i) {
    if (name == argv[i]) {
      return true;
    }
  }
  return false;
}

// Prints {"name": [v, ...], ...} on one line of stdout.
inline void printSeries(const std::vector<std::pair<std::string, std::vector<double>>>& series) {
  std::string out = "{";
  for (size_t s = 0; s < series.size(); ++s) {
    out += (s ? ", \"" : "\"") + series[s].first + "\": [";
    for (size_t i = 0; i < series[s].second.size(); ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "%s%.3f", i ? ", " : "", series[s].second[i]);
      out += number;
    }
    out += "]";
  }
  out += "}\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace gloamer::bench
