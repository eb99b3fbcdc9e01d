// Starts a program and reports how long it took from exec to the first
// frame of its window: the first damage of a top-level window after it was
// mapped, seen through the X DAMAGE extension. The same measure serves for
// every program, whatever toolkit it uses.
//
//   first_frame [--keep PIDFILE] [--timeout SECONDS] -- PROGRAM ARGS...
//
// Prints the milliseconds on stdout. With --keep the program is left running
// and its pid written to PIDFILE; otherwise it is terminated.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <fcntl.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

#define MAX_WINDOWS 64

int main(int argc, char** argv) {
  const char* keep = NULL;
  double timeout_s = 30;
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
      keep = argv[++i];
    } else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      timeout_s = atof(argv[++i]);
    } else if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      break;
    }
  }
  if (i >= argc) {
    fprintf(stderr, "usage: first_frame [--keep PIDFILE] [--timeout S] -- PROGRAM ARGS...\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fprintf(stderr, "first_frame: cannot open display\n");
    return 2;
  }
  int damage_event, damage_error;
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    fprintf(stderr, "first_frame: no DAMAGE extension\n");
    return 2;
  }
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  const double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    // The program must not hold our caller's pipes open while it runs on.
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
      close(devnull);
    }
    execvp(argv[i], argv + i);
    perror("first_frame: exec");
    _exit(127);
  }

  Window mapped[MAX_WINDOWS];
  int n_mapped = 0;
  double result = -1;
  const int fd = ConnectionNumber(dpy);
  while (result < 0) {
    while (XPending(dpy) > 0 && result < 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify && ev.xmap.event == root && n_mapped < MAX_WINDOWS) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(dpy, ev.xmap.window, &attrs) && attrs.class == InputOutput &&
            attrs.width >= 100 && attrs.height >= 100) {
          mapped[n_mapped++] = ev.xmap.window;
          XDamageCreate(dpy, ev.xmap.window, XDamageReportNonEmpty);
        }
      } else if (ev.type == damage_event + XDamageNotify) {
        XDamageNotifyEvent* d = (XDamageNotifyEvent*)&ev;
        for (int k = 0; k < n_mapped; ++k) {
          if (mapped[k] == d->drawable) {
            result = now_ms() - start;
          }
        }
      }
    }
    if (result >= 0) break;
    if (now_ms() - start > timeout_s * 1e3) {
      fprintf(stderr, "first_frame: no frame within %.0f s\n", timeout_s);
      kill(child, SIGTERM);
      return 1;
    }
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      fprintf(stderr, "first_frame: the program ended before its first frame\n");
      return 1;
    }
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    struct timeval tv = {0, 20000};
    select(fd + 1, &fds, NULL, NULL, &tv);
  }
  printf("%.3f\n", result);
  fflush(stdout);
  if (keep != NULL) {
    FILE* f = fopen(keep, "w");
    if (f != NULL) {
      fprintf(f, "%d\n", (int)child);
      fclose(f);
    }
  } else {
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
  }
  XCloseDisplay(dpy);
  return 0;
}
