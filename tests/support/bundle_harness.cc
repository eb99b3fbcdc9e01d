#include "tests/support/bundle_harness.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace gloamer::testing {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A final newline adds no line: "a\n\nb\n" gives "a", "" and "b", or just "a" and "b" with
// skipEmpty.
std::vector<std::string> splitLines(const std::string& text, bool skipEmpty) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!skipEmpty || !line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Takes over the error: the text is copied into the message before the error is freed, and the
// caller must not use it afterwards.
void check(GError* error, const char* what) {
  if (error != nullptr) {
    const std::string message = std::string(what) + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }
}

// Windows may vanish between listing and asking about them; such requests
// simply fail instead of ending the test.
int ignoreXError(Display* /*display*/, XErrorEvent* /*event*/) { return 0; }

// The window's property as decode(format, items, data) makes it; nullopt when
// the window has no such property.
template <typename Decode>
auto readProperty(Display* display, Window window, Atom property, Decode decode)
    -> std::optional<decltype(decode(0, 0UL, nullptr))> {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 4096 bytes arrive; of a longer property, such as a
  // large icon, the caller gets only the beginning.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) != Success ||
      type == None) {
    return std::nullopt;
  }
  // The decoder must copy what it needs, since Xlib's buffer is freed right after it.
  auto value = decode(format, items, data);
  XFree(data);
  return value;
}

}  // namespace

// Asks at least once, even with a timeout of zero, and once more at the deadline, so a condition
// that came true during the last sleep still counts.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return pred();
    }
    // Runs whatever is ready without blocking. Without this the exit callback of Launched would
    // not be dispatched and waiting for it would last until the timeout.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A variable set to nothing counts as missing.
std::string requiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set; run the tests through meson");
  }
  return value;
}

TestBundle::TestBundle(const std::optional<fs::path>& appLibrary) {
  const fs::path built = requiredEnv("GLOAMER_BUNDLE");
  fs::create_directory(dir_.path() / "lib");
  // Copies, not links: the program finds lib/ beside its resolved self.
  fs::copy_file(built, program());
  fs::copy_file(built.parent_path() / "lib" / "libgloamer_embedding.so",
                dir_.path() / "lib" / "libgloamer_embedding.so");
  // Without a library the bundle is left incomplete on purpose, and appLibrary() names a path
  // where no file is.
  if (appLibrary) {
    fs::copy_file(*appLibrary, this->appLibrary());
  }
}

Launched::Launched(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  for (const auto& [name, value] : env) {
    g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
  }
  // Files rather than pipes let out() and err() be read repeatedly while the program runs, and a
  // program that writes much cannot block on a full pipe.
  g_subprocess_launcher_set_stdout_file_path(launcher, (dir_.path() / "stdout").c_str());
  g_subprocess_launcher_set_stderr_file_path(launcher, (dir_.path() / "stderr").c_str());
  std::vector<const gchar*> args;
  for (const auto& arg : argv) {
    args.push_back(arg.c_str());
  }
  // The array borrows the strings of argv and needs a null at its end.
  args.push_back(nullptr);
  GError* error = nullptr;
  process_ = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  // Released before the check, which may throw.
  g_object_unref(launcher);
  check(error, "cannot start the program");
  pid_ = static_cast<GPid>(std::atoi(g_subprocess_get_identifier(process_)));
  // The callback gets its own shared pointer to the flag, on the heap. If the destructor's wait
  // runs out, a late callback still writes to live memory and then frees its copy.
  g_subprocess_wait_async(
      process_, nullptr,
      [](GObject* /*source*/, GAsyncResult* /*result*/, gpointer data) {
        auto* finished = static_cast<std::shared_ptr<bool>*>(data);
        **finished = true;
        delete finished;
      },
      new std::shared_ptr<bool>(finished_));
}

Launched::~Launched() {
  if (!*finished_) {
    g_subprocess_force_exit(process_);
  }
  // Reaped before this goes, so that no killed program is left behind.
  waitUntil([this] { return *finished_; });
  g_object_unref(process_);
}

bool Launched::waitForExit(std::chrono::milliseconds timeout) {
  return waitUntil([this] { return *finished_; }, timeout);
}

// Meaningful only after waitForExit has returned true; a program ended by a signal gives false.
bool Launched::exitedNormally() const { return g_subprocess_get_if_exited(process_) != FALSE; }

// Holds a status only when exitedNormally() is true.
int Launched::exitStatus() const { return g_subprocess_get_exit_status(process_); }

std::string Launched::out() const { return readFile(dir_.path() / "stdout"); }

std::string Launched::err() const { return readFile(dir_.path() / "stderr"); }

std::vector<std::string> Launched::outLines() const { return splitLines(out(), false); }

// Empty lines are dropped because GLib puts one before a warning, which would upset tests that
// count lines.
std::vector<std::string> Launched::errLines() const { return splitLines(err(), true); }

PrivateXServer::PrivateXServer(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) {
    throw std::runtime_error("cannot make a pipe");
  }
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  // The launcher now owns the write end, and the child sees it as descriptor 3, the number given
  // to -displayfd.
  g_subprocess_launcher_take_fd(launcher, fds[1], 3);
  // A test that crashes takes its server with it, and in a way that lets the
  // server clean up after itself.
  g_subprocess_launcher_set_child_setup(
      launcher, [](gpointer /*data*/) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
  GError* error = nullptr;
  server_ = g_subprocess_launcher_spawn(launcher, &error, "Xvfb", "-displayfd", "3", "-screen", "0",
                                        screen.c_str(), "-nolisten", "tcp", nullptr);
  // Also closes this process's copy of the write end. Only then does a server that dies early show
  // as end of file below instead of a wait for the timeout.
  g_object_unref(launcher);
  if (error != nullptr) {
    close(fds[0]);
  }
  check(error, "cannot start Xvfb");
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  char c = 0;
  // Reads a byte at a time up to the newline, waiting up to 30 seconds for each: "99\n" becomes
  // display ":99". A timeout or end of file before any digit leaves the number empty.
  while (poll(&ready, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    throw std::runtime_error("Xvfb did not start");
  }
  display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
  // SIGTERM, not SIGKILL: only a server that exits by itself removes its
  // socket in /tmp/.X11-unix.
  g_subprocess_send_signal(server_, SIGTERM);
  // Waits on a context of its own: the default one may hold a GDK display on
  // this server, which must not see it go.
  g_subprocess_wait(server_, nullptr, nullptr);
  g_object_unref(server_);
}

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) {
    throw std::runtime_error("cannot open the X display " + display);
  }
  // The handler holds for the whole process, not just this connection. Xlib's default one would
  // exit the test.
  XSetErrorHandler(ignoreXError);
}

XClient::~XClient() { XCloseDisplay(display_); }

// False makes the server create an atom it does not know yet, so asking for an unused name works
// too.
Atom XClient::atom(const char* name) const { return XInternAtom(display_, name, False); }

std::vector<Window> XClient::visibleWindowsOf(GPid pid) const {
  std::vector<Window> found;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
    return found;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      continue;
    }
    const auto owner = cardinalProperty(children[i], "_NET_WM_PID");
    if (owner && owner->size() == 1 && (*owner)[0] == pid) {
      found.push_back(children[i]);
    }
  }
  XFree(children);
  return found;
}

// A property that exists but is empty gives an empty string, not nullopt.
std::optional<std::string> XClient::textProperty(Window window, const char* name) const {
  return readProperty(display_, window, atom(name),
                      [](int /*format*/, unsigned long items, const unsigned char* data) {
                        return std::string(reinterpret_cast<const char*>(data), items);
                      });
}

// The property's type is not checked, so _MOTIF_WM_HINTS can be read as well. One whose format is
// not 32 gives an empty vector, not nullopt.
std::optional<std::vector<long>> XClient::cardinalProperty(Window window, const char* name) const {
  return readProperty(display_, window, atom(name),
                      [](int format, unsigned long items, const unsigned char* data) {
                        std::vector<long> values;
                        if (format == 32) {
                          // Xlib hands 32-bit items over as longs.
                          const long* items32 = reinterpret_cast<const long*>(data);
                          values.assign(items32, items32 + items);
                        }
                        return values;
                      });
}

// A window that is gone has size 0 x 0.
std::pair<int, int> XClient::size(Window window) const {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window, &attributes) == 0) {
    return {0, 0};
  }
  return {attributes.width, attributes.height};
}

bool XClient::windowManagerRuns() const {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display_, DefaultRootWindow(display_), atom("_NET_SUPPORTING_WM_CHECK"), 0,
                         1, False, XA_WINDOW, &type, &format, &count, &after, &data);
  // With another type Xlib reports success but returns no items, hence all three conditions.
  const bool found = status == Success && type == XA_WINDOW && count == 1;
  if (data != nullptr) {
    XFree(data);
  }
  return found;
}

void XClient::requestClose(Window window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // It is sent as a request, which the program handles itself.
  XSendEvent(display_, window, False, NoEventMask, &event);
  // Xlib only queues the event; without the flush it could stay in the buffer while the test waits
  // for the exit.
  XFlush(display_);
}

StandInWindowManager::StandInWindowManager(const XClient& x, const std::optional<std::string>& name)
    : x_(x) {
  Display* display = x.display();
  const Window root = DefaultRootWindow(display);
  // Never mapped: it exists only to carry the properties.
  check_ = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom checkAtom = x.atom("_NET_SUPPORTING_WM_CHECK");
  XChangeProperty(display, check_, checkAtom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check_), 1);
  if (name) {
    XChangeProperty(display, check_, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(name->data()),
                    static_cast<int>(name->size()));
  }
  // The root is set last, so a client that follows it finds the check window already pointing to
  // itself and named.
  XChangeProperty(display, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check_), 1);
  // Waits until the server has handled it all, so a program started next, on its own connection,
  // sees the window manager.
  XSync(display, False);
}

StandInWindowManager::~StandInWindowManager() {
  Display* display = x_.display();
  // The root's pointer goes before the window it names, and the sync below lets the next program
  // start without a trace of this window manager.
  XDeleteProperty(display, DefaultRootWindow(display), x_.atom("_NET_SUPPORTING_WM_CHECK"));
  XDestroyWindow(display, check_);
  XSync(display, False);
}

}  // namespace gloamer::testing
