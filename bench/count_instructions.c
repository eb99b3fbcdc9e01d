// Counts the user-space instructions a program runs from its exec until it
// ends, with the processor's counters: its main thread's alone, and those of
// every thread it had together.
//
//   count_instructions --probe
//   count_instructions -- PROGRAM ARGS...
//
// Prints {"main": N, "all": N} on stdout; the program's own output goes to
// stderr. --probe only checks that the counters can be opened. Exit status:
// 0, 1 when the program failed, 2 on bad usage, 3 when this machine has no
// instruction counter (the reason goes to stderr).
//
// The counters are opened on the child before it execs and start at the
// exec, so that nothing of this process and nothing before the program's
// first instruction is counted. The main thread's counter is not inherited;
// the other one is, and the threads' counts are summed into it as each of
// them ends, so both are read once the whole program has ended.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static int open_counter(pid_t pid, int inherit, int on_exec) {
  struct perf_event_attr attr;
  memset(&attr, 0, sizeof attr);
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_HARDWARE;
  attr.config = PERF_COUNT_HW_INSTRUCTIONS;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  attr.inherit = inherit;
  attr.disabled = on_exec;
  attr.enable_on_exec = on_exec;
  attr.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
  return (int)syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC);
}

// A counter shared with other events may have run for part of the time
// only; its count is then scaled, as perf does, and said so.
static int read_counter(int fd, const char* name, uint64_t* count) {
  uint64_t values[3];
  if (read(fd, values, sizeof values) != (ssize_t)sizeof values || values[2] == 0) {
    fprintf(stderr, "count_instructions: the %s counter did not count\n", name);
    return 0;
  }
  *count = values[0];
  if (values[2] < values[1]) {
    *count = (uint64_t)((double)values[0] * (double)values[1] / (double)values[2]);
    fprintf(stderr, "count_instructions: the %s counter ran %.1f %% of the time; scaled\n", name,
            100.0 * (double)values[2] / (double)values[1]);
  }
  return 1;
}

static int probe(void) {
  const int fd = open_counter(0, 0, 0);
  if (fd < 0) {
    fprintf(stderr, "count_instructions: perf_event_open: %s\n", strerror(errno));
    return 3;
  }
  close(fd);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--probe") == 0) {
    return probe();
  }
  if (argc < 3 || strcmp(argv[1], "--") != 0) {
    fprintf(stderr, "usage: count_instructions --probe | -- PROGRAM ARGS...\n");
    return 2;
  }
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) {
    perror("count_instructions: pipe");
    return 2;
  }
  fflush(stdout);
  const pid_t child = fork();
  if (child < 0) {
    perror("count_instructions: fork");
    return 2;
  }
  if (child == 0) {
    close(go[1]);
    char ready = 0;
    // Nothing comes when the counters could not be opened: then end unrun.
    if (read(go[0], &ready, 1) != 1) {
      _exit(127);
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(argv[2], argv + 2);
    perror("count_instructions: exec");
    _exit(127);
  }
  close(go[0]);
  const int main_fd = open_counter(child, 0, 1);
  const int all_fd = main_fd >= 0 ? open_counter(child, 1, 1) : -1;
  if (all_fd < 0) {
    fprintf(stderr, "count_instructions: perf_event_open: %s\n", strerror(errno));
    close(go[1]);
    waitpid(child, NULL, 0);
    return 3;
  }
  if (write(go[1], "", 1) != 1) {
    perror("count_instructions: starting the program");
  }
  close(go[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFSIGNALED(status)) {
      fprintf(stderr, "count_instructions: %s ended by signal %d\n", argv[2], WTERMSIG(status));
    } else {
      fprintf(stderr, "count_instructions: %s exited with status %d\n", argv[2],
              WEXITSTATUS(status));
    }
    return 1;
  }
  uint64_t main_count = 0;
  uint64_t all_count = 0;
  if (!read_counter(main_fd, "main thread's", &main_count) ||
      !read_counter(all_fd, "every thread's", &all_count)) {
    return 1;
  }
  printf("{\"main\": %llu, \"all\": %llu}\n", (unsigned long long)main_count,
         (unsigned long long)all_count);
  return 0;
}
