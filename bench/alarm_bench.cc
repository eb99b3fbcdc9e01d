// Alarm lateness through the app's own timer layer: short one-shot alarms on
// the main loop of a process with the app's window open, each measured as
// the instant its callback ran minus the instant it was armed for.
//
//   alarm_bench [--count N] [--busy]
//
// With --busy, one busy loop per core runs for the whole measurement (each
// ends with this program, and at the latest after ten minutes). Prints
// {"lateness_ms": [...]}.

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <memory>
#include <vector>

#include "app/alarm/wall_clock_timer.h"
#include "bench/bench_support.h"
#include "tests/support/gui_harness.h"

namespace gloamer::bench {
namespace {

std::vector<pid_t> startBusyLoops() {
  std::vector<pid_t> loops;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  for (long i = 0; i < cores; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      alarm(600);
      std::atomic<unsigned long> spins = 0;
      for (;;) {
        spins.fetch_add(1, std::memory_order_relaxed);
      }
    }
    if (pid < 0) {
      fail("cannot start a busy loop");
    }
    loops.push_back(pid);
  }
  return loops;
}

void stopBusyLoops(const std::vector<pid_t>& loops) {
  for (pid_t pid : loops) {
    kill(pid, SIGKILL);
  }
  for (pid_t pid : loops) {
    waitpid(pid, nullptr, 0);
  }
}

int run(int argc, char** argv) {
  const int count = intOption(argc, argv, "--count", 100);
  std::setlocale(LC_ALL, "C.UTF-8");
  if (!gtk_init_check(&argc, &argv)) {
    fail("no display");
  }
  testing::AppWindow app;
  settle(500);
  const std::vector<pid_t> loops =
      flag(argc, argv, "--busy") ? startBusyLoops() : std::vector<pid_t>{};
  std::vector<double> lateness;
  for (int i = 0; i < count; ++i) {
    // 20 to 30 ms ahead, spread so that alarms fall at every phase of
    // whatever else the machine does periodically.
    const int64_t delayUs = 20000 + (i * 7919) % 10000;
    int64_t firedUs = 0;
    std::shared_ptr<WallClockTimer> timer =
        WallClockTimer::start(delayUs, [&] { firedUs = realtimeNowUs(); });
    if (!waitFor([&] { return firedUs != 0; }, 5000)) {
      stopBusyLoops(loops);
      fail("an alarm did not fire");
    }
    lateness.push_back((firedUs - timer->targetUs()) / 1e3);
  }
  stopBusyLoops(loops);
  printSeries({{"lateness_ms", lateness}});
  return 0;
}

}  // namespace
}  // namespace gloamer::bench

int main(int argc, char** argv) { return gloamer::bench::run(argc, argv); }
