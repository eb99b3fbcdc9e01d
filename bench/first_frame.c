// Starts a program and reports how long it took from exec to the first
// frame of its window, seen from outside through the X DAMAGE extension, so
// that the same measure serves for every program whatever toolkit it uses.
//
//   first_frame [--keep PIDFILE] [--timeout SECONDS] -- PROGRAM ARGS...
//
// Prints the milliseconds on stdout. With --keep the program is left running
// and its pid written to PIDFILE; otherwise it is terminated.
//
// The first damage of a window is not its first frame: the server paints the
// window's background when it is mapped or resized, before the toolkit has
// drawn anything (and GTK 4 first shows a black window). So every drawing on
// a newly mapped top-level is reported (raw rectangles, each stamped with the
// server's time), and after each burst of them the window's pixels are read
// back: the first frame is the latest drawing before the window first holds
// more than one colour (the root is cleared to one colour first, for windows
// without a background of their own). Times are the server's, taken from a
// property change made just before the fork, so that reading pixels back, or
// this process being scheduled late, adds nothing to the figure.
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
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

struct tracked {
  Window window;
  Time latest;  // server time of the latest drawing not yet checked
  int dirty;
};

static struct tracked windows[MAX_WINDOWS];
static int n_windows = 0;

// The server's time now: the stamp of a property change on a window of ours.
static Time server_time(Display* dpy, Window own, Atom stamp) {
  XChangeProperty(dpy, own, stamp, XA_STRING, 8, PropModeReplace, (const unsigned char*)"", 0);
  XEvent ev;
  XWindowEvent(dpy, own, PropertyChangeMask, &ev);
  return ev.xproperty.time;
}

// Whether the window shows more than one colour. A window that is gone or
// unviewable shows nothing yet.
static int has_content(Display* dpy, Window w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable) {
    return 0;
  }
  XImage* image = XGetImage(dpy, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (image == NULL) {
    return 0;
  }
  int found = 0;
  if (image->bits_per_pixel == 32) {
    // The common case, read directly: a call per pixel would cost this
    // process tens of milliseconds on a full window.
    const unsigned long mask = image->red_mask | image->green_mask | image->blue_mask;
    const unsigned int first = *(const unsigned int*)image->data & mask;
    for (int y = 0; y < image->height && !found; ++y) {
      const unsigned int* row = (const unsigned int*)(image->data + (long)y * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x) {
        if ((row[x] & mask) != first) {
          found = 1;
          break;
        }
      }
    }
  } else {
    const unsigned long first = XGetPixel(image, 0, 0);
    for (int y = 0; y < image->height && !found; ++y) {
      for (int x = 0; x < image->width; ++x) {
        if (XGetPixel(image, x, y) != first) {
          found = 1;
          break;
        }
      }
    }
  }
  XDestroyImage(image);
  return found;
}

static struct tracked* find(Drawable d) {
  for (int k = 0; k < n_windows; ++k) {
    if (windows[k].window == d) {
      return &windows[k];
    }
  }
  return NULL;
}

static void handle(Display* dpy, Window root, int damage_event, XEvent* ev) {
  if (ev->type == MapNotify && ev->xmap.event == root && n_windows < MAX_WINDOWS) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, ev->xmap.window, &attrs) && attrs.class == InputOutput &&
        attrs.width >= 100 && attrs.height >= 100 && find(ev->xmap.window) == NULL) {
      windows[n_windows].window = ev->xmap.window;
      windows[n_windows].latest = 0;
      // Drawing may have begun before the damage object exists: check once.
      windows[n_windows].dirty = 1;
      ++n_windows;
      XDamageCreate(dpy, ev->xmap.window, XDamageReportRawRectangles);
    }
  } else if (ev->type == damage_event + XDamageNotify) {
    XDamageNotifyEvent* d = (XDamageNotifyEvent*)ev;
    struct tracked* t = find(d->drawable);
    if (t != NULL) {
      t->latest = d->timestamp;
      t->dirty = 1;
    }
  }
}

// A window may go away between its event and our requests about it.
static int ignore_errors(Display* dpy, XErrorEvent* error) {
  (void)dpy;
  (void)error;
  return 0;
}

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
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  // A window without a background of its own shows what lies below it until
  // its program draws: make that one colour, not the server's root weave or
  // what an earlier program left on the screen.
  XSetWindowBackground(dpy, root, BlackPixel(dpy, DefaultScreen(dpy)));
  XClearWindow(dpy, root);
  XSetWindowAttributes own_attrs;
  own_attrs.event_mask = PropertyChangeMask;
  Window own = XCreateWindow(dpy, root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                             &own_attrs);
  Atom stamp = XInternAtom(dpy, "FIRST_FRAME_STAMP", False);

  const Time start = server_time(dpy, own, stamp);
  const double start_local = now_ms();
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

  double result = -1;
  const int fd = ConnectionNumber(dpy);
  while (result < 0) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      handle(dpy, root, damage_event, &ev);
    }
    for (int k = 0; k < n_windows && result < 0; ++k) {
      struct tracked* t = &windows[k];
      if (!t->dirty) {
        continue;
      }
      t->dirty = 0;
      if (has_content(dpy, t->window)) {
        // Drawing reported while the pixels were read came before them.
        while (QLength(dpy) > 0) {
          XEvent ev;
          XNextEvent(dpy, &ev);
          handle(dpy, root, damage_event, &ev);
        }
        // Drawn before the damage object existed: now is the closest bound.
        const Time drawn = t->latest != 0 ? t->latest : server_time(dpy, own, stamp);
        result = (double)(Time)(drawn - start);
      }
    }
    if (result >= 0) break;
    if (now_ms() - start_local > timeout_s * 1e3) {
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
  printf("%.0f\n", result);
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
