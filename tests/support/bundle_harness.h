#pragma once

// Helpers for tests that drive the built program from outside: a scratch
// bundle laid out as the build lays it out, a started program with its output
// captured, a private X server, and an X client that looks at the program's
// windows the way a window manager does.

#include <X11/Xlib.h>
#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace gloamer::testing {

// Polls pred, running the default main context in between, until it holds or
// the timeout passes; returns pred().
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The value of a variable the test environment sets; fails the test when unset.
std::string requiredEnv(const char* name);

// A copy of the built program and its embedding library, with appLibrary
// (when given) as lib/libgloamer_app.so.
class TestBundle {
 public:
  explicit TestBundle(const std::optional<std::filesystem::path>& appLibrary);

  std::filesystem::path program() const { return dir_.path() / "gloamer"; }
  std::filesystem::path appLibrary() const { return dir_.path() / "lib" / "libgloamer_app.so"; }

 private:
  ScratchDir dir_;
};

// A started program; stdout and stderr go to files. A program still running
// when this is destroyed is killed.
class Launched {
 public:
  Launched(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~Launched();
  Launched(const Launched&) = delete;
  Launched& operator=(const Launched&) = delete;

  GPid pid() const { return pid_; }
  bool running() const { return !*finished_; }
  bool waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Only after the program has finished.
  bool exitedNormally() const;
  int exitStatus() const;

  std::string out() const;
  std::string err() const;
  std::vector<std::string> outLines() const;
  // The lines of stderr that are not empty.
  std::vector<std::string> errLines() const;

 private:
  ScratchDir dir_;
  GSubprocess* process_ = nullptr;
  GPid pid_ = 0;
  // Shared with the wait callback, which may outlive this.
  std::shared_ptr<bool> finished_ = std::make_shared<bool>(false);
};

// An Xvfb of the test's own, so that what it does to the root window (a
// stand-in window manager) reaches no other test; screen is Xvfb's
// WIDTHxHEIGHTxDEPTH.
class PrivateXServer {
 public:
  explicit PrivateXServer(const std::string& screen = "1600x1000x24");
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  const std::string& display() const { return display_; }

 private:
  GSubprocess* server_ = nullptr;
  std::string display_;
};

// An X client connection with what tests ask of top-level windows.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  Display* display() const { return display_; }
  Atom atom(const char* name) const;

  // Mapped top-level windows whose _NET_WM_PID is pid.
  std::vector<Window> visibleWindowsOf(GPid pid) const;
  std::optional<std::string> textProperty(Window window, const char* name) const;
  std::optional<std::vector<long>> cardinalProperty(Window window, const char* name) const;
  std::pair<int, int> size(Window window) const;
  // What a window manager sends when the user closes the window.
  void requestClose(Window window) const;
  // Whether a window manager has announced itself on the root window (EWMH).
  bool windowManagerRuns() const;

 private:
  Display* display_;
};

// Announces a window manager on the root window the way EWMH window managers
// do (_NET_SUPPORTING_WM_CHECK on the root and on a window of its own, which
// carries _NET_WM_NAME unless name is empty). It manages nothing.
class StandInWindowManager {
 public:
  StandInWindowManager(const XClient& x, const std::optional<std::string>& name);
  ~StandInWindowManager();
  StandInWindowManager(const StandInWindowManager&) = delete;
  StandInWindowManager& operator=(const StandInWindowManager&) = delete;

 private:
  const XClient& x_;
  Window check_;
};

}  // namespace gloamer::testing
