#pragma once

// Fixtures for tests of desktop notifications: a private D-Bus bus of the
// test's own (no service activation), a real notification server (dunst) on
// it, an in-test stand-in server for replies no real server gives, and a
// monitor that sees every Notify call as the server receives it.

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/async/task.h"
#include "app/glib/gobject_ptr.h"
#include "tests/support/gui_harness.h"

namespace gloamer::testing {

// Runs the main loop until the task is done and returns its result (or
// rethrows its failure).
template <typename T>
T runToEnd(Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  if (!pumpUntil([&] { return task.done(); }, timeout)) {
    throw std::runtime_error("the task did not finish in time");
  }
  return task.await_resume();
}

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // A connection of the test's own to this bus.
  GDBusConnection* connection() const { return connection_.get(); }
  // The process environment with this bus as the session bus.
  std::vector<std::string> environment() const;
  // Waits until name has an owner on this bus.
  bool waitForOwner(const char* name) const;

 private:
  GObjectPtr<GSubprocess> daemon_;
  std::string address_;
  GObjectPtr<GDBusConnection> connection_;
};

// dunst -print on a private bus; what it prints is in log().
class Dunst {
 public:
  explicit Dunst(const PrivateBus& bus);
  ~Dunst();
  Dunst(const Dunst&) = delete;
  Dunst& operator=(const Dunst&) = delete;

  std::string log() const;
  // Runs dunstctl with the given arguments against this server.
  void dunstctl(const std::vector<std::string>& arguments) const;
  // Stops and continues the server (SIGSTOP, SIGCONT): paused, it answers
  // nothing; continued, it answers what came meanwhile.
  void pause() const;
  void resume() const;

 private:
  const PrivateBus& bus_;
  std::string logPath_;
  GObjectPtr<GSubprocess> process_;
};

// An in-test org.freedesktop.Notifications with a chosen reply.
class StandInServer {
 public:
  // Silent: takes the call and answers it only when answerHeld() says so.
  enum class Reply { ServerId, WrongType, Error, Silent };
  StandInServer(const PrivateBus& bus, Reply reply);
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  // The arguments of every Notify call received, in order.
  const std::vector<GVariant*>& calls() const { return calls_; }
  // Emits a signal of the server's interface to everyone.
  void emit(const char* signal, GVariant* body) const;
  // Answers every call held so far with a server id, as ServerId would.
  void answerHeld();

 private:
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  void answerWithId(GDBusMethodInvocation* invocation, GVariant* parameters);

  GObjectPtr<GDBusConnection> connection_;
  Reply reply_;
  guint object_ = 0;
  uint32_t nextId_ = 7;
  std::vector<GVariant*> calls_;
  std::vector<GDBusMethodInvocation*> unanswered_;
};

// Sees every Notify method call on a bus (the bus's monitoring interface).
class NotifyMonitor {
 public:
  explicit NotifyMonitor(const PrivateBus& bus);
  ~NotifyMonitor();
  NotifyMonitor(const NotifyMonitor&) = delete;
  NotifyMonitor& operator=(const NotifyMonitor&) = delete;

  // Waits until at least count calls were seen; returns all seen so far.
  std::vector<GObjectPtr<GDBusMessage>> waitForCalls(size_t count) const;

 private:
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer self);

  GObjectPtr<GDBusConnection> connection_;
  mutable std::mutex mutex_;
  std::vector<GObjectPtr<GDBusMessage>> calls_;
};

}  // namespace gloamer::testing
