/*
 * Gives a test a message bus of its own and the parties to put on it: a real dunst, a scripted
 * server in its place, and a monitor that records Notify calls. PrivateBus comes first, as the
 * others take its address or environment and need its daemon running. The parties in this process
 * each open a separate connection, while dunst and dunstctl find the bus through
 * DBUS_SESSION_BUS_ADDRESS. Dunst and StandInServer both claim the same well-known name. Failures
 * during setup are thrown as std::runtime_error.
 */
#include "tests/support/notification_bus.h"

#include <glib/gstdio.h>
#include <sys/types.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace gloamer::testing {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Takes ownership of error and does nothing when it is null. The text is copied before the error
// is freed.
void check(GError* error, const std::string& what) {
  if (error != nullptr) {
    const std::string message = what + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }
}

GObjectPtr<GDBusConnection> connectTo(const std::string& address) {
  GError* error = nullptr;
  // Opens a new connection rather than GLib's shared one. The message bus flag makes GDBus say
  // Hello to the daemon, without which the bus would not accept further calls.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  check(error, "connecting to " + address);
  return GObjectPtr<GDBusConnection>(connection);
}

GObjectPtr<GSubprocess> spawn(const std::vector<std::string>& argv,
                              const std::vector<std::string>* environment, GSubprocessFlags flags,
                              const std::string& stdoutPath = {}) {
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(flags);
  // A null environment leaves the child with this process's own. The launcher copies the array, so
  // env may go out of scope before the spawn.
  if (environment != nullptr) {
    std::vector<const char*> env;
    for (const auto& entry : *environment) {
      env.push_back(entry.c_str());
    }
    env.push_back(nullptr);
    g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(env.data()));
  }
  if (!stdoutPath.empty()) {
    g_subprocess_launcher_set_stdout_file_path(launcher, stdoutPath.c_str());
  }
  std::vector<const char*> args;
  for (const auto& arg : argv) {
    args.push_back(arg.c_str());
  }
  // Both arrays borrow their strings from the caller's vectors and must end in a null pointer.
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  check(error, "starting " + argv[0]);
  return GObjectPtr<GSubprocess>(process);
}

void stop(GSubprocess* process) {
  if (process != nullptr) {
    g_subprocess_send_signal(process, SIGTERM);
    // Waits for the exit, so that the process is gone when this returns.
    g_subprocess_wait(process, nullptr, nullptr);
  }
}

// 0 once the process has ended, which kill() would take for our own group.
pid_t pidOf(GSubprocess* process) {
  const gchar* id = g_subprocess_get_identifier(process);
  return id != nullptr ? static_cast<pid_t>(std::stol(id)) : 0;
}

// Whether each thread's state in /proc is T (stopped by a signal).
bool allThreadsStopped(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  g_autoptr(GDir) dir = g_dir_open(tasks.c_str(), 0, nullptr);
  if (dir == nullptr) {
    return false;
  }
  while (const gchar* task = g_dir_read_name(dir)) {
    g_autofree gchar* stat = nullptr;
    // A thread that ends between the listing and the read counts as not stopped; pause() asks
    // again.
    if (!g_file_get_contents((tasks + "/" + task + "/stat").c_str(), &stat, nullptr, nullptr)) {
      return false;
    }
    // The state follows the command name, which may hold spaces and ')'.
    const gchar* end = std::strrchr(stat, ')');
    // For "12 (a) b) T 1" the last ')' is the one before " T", so a ')' inside the name does no
    // harm. A lowercase t, a stop by a tracer, does not match.
    if (end == nullptr || end[1] != ' ' || end[2] != 'T') {
      return false;
    }
  }
  return true;
}

}  // namespace

PrivateBus::PrivateBus() {
  const char* root = std::getenv("GLOAMER_SOURCE_ROOT");
  if (root == nullptr) {
    throw std::runtime_error("GLOAMER_SOURCE_ROOT is not set");
  }
  const std::string config = std::string(root) + "/tests/support/system-bus.conf";
  // The address goes to descriptor 1, which is the pipe read below. With --nofork the spawned
  // process is the daemon itself, so stop() signals the right one.
  daemon_ = spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"},
                  nullptr, G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  g_autoptr(GDataInputStream) out =
      g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get()));
  GError* error = nullptr;
  // Blocks until the daemon has printed its address. A null line without an error means that the
  // output ended first.
  g_autofree gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
  check(error, "reading the bus address");
  if (line == nullptr) {
    throw std::runtime_error("dbus-daemon printed no address");
  }
  address_ = line;
  connection_ = connectTo(address_);
}

PrivateBus::~PrivateBus() {
  g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  stop(daemon_.get());
}

std::vector<std::string> PrivateBus::environment() const {
  // This is a copy, so the test process keeps its own session bus address. Setting a variable may
  // move the array, hence the reassignment.
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
  std::vector<std::string> result;
  for (gchar** entry = env; *entry != nullptr; ++entry) {
    result.emplace_back(*entry);
  }
  g_strfreev(env);
  return result;
}

bool PrivateBus::waitForOwner(const char* name) const {
  return pumpUntil([&] {
    // Asks the bus anew on each poll; a call that fails counts as not owned yet.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
    }
    return owned != FALSE;
  });
}

Dunst::Dunst(const PrivateBus& bus) : bus_(bus) {
  g_autofree gchar* dir = g_dir_make_tmp("gloamer-dunst-XXXXXX", nullptr);
  logPath_ = std::string(dir) + "/dunst.log";
  const auto env = bus.environment();
  // What dunst prints goes to the log file that log() reads, and /dev/null as configuration keeps
  // the user's settings out.
  process_ = spawn({"dunst", "-print", "-config", "/dev/null"}, &env,
                   G_SUBPROCESS_FLAGS_STDERR_SILENCE, logPath_);
  // Once the name is owned, a notification sent to it reaches dunst, so the constructor does not
  // return earlier.
  if (!bus.waitForOwner(kName)) {
    throw std::runtime_error("dunst did not take the notification service");
  }
}

Dunst::~Dunst() {
  // A stopped server takes its SIGTERM once continued.
  resume();
  stop(process_.get());
  // The file goes first, since g_rmdir removes only an empty directory.
  g_unlink(logPath_.c_str());
  g_autofree gchar* dir = g_path_get_dirname(logPath_.c_str());
  g_rmdir(dir);
}

std::string Dunst::log() const {
  gchar* contents = nullptr;
  if (!g_file_get_contents(logPath_.c_str(), &contents, nullptr, nullptr)) {
    // A log that cannot be read looks the same as an empty one.
    return {};
  }
  std::string text = contents;
  g_free(contents);
  return text;
}

// g_subprocess_send_signal signals later, from GLib's worker thread: a call
// made meanwhile could still be answered. Hence kill(), and a wait until every
// thread of the server has stopped.
void Dunst::pause() const {
  const pid_t pid = pidOf(process_.get());
  if (pid == 0 || kill(pid, SIGSTOP) != 0) {
    throw std::runtime_error("dunst could not be stopped");
  }
  if (!pumpUntil([pid] { return allThreadsStopped(pid); })) {
    throw std::runtime_error("dunst did not stop");
  }
}

void Dunst::resume() const {
  // Harmless when the server is already running; one that has ended is skipped.
  if (const pid_t pid = pidOf(process_.get()); pid != 0) {
    kill(pid, SIGCONT);
  }
}

void Dunst::dunstctl(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"dunstctl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto env = bus_.environment();
  auto process = spawn(argv, &env, G_SUBPROCESS_FLAGS_NONE);
  GError* error = nullptr;
  // Blocks until the command ends; a nonzero exit status is reported as an error too, and so
  // thrown.
  g_subprocess_wait_check(process.get(), nullptr, &error);
  check(error, "dunstctl");
}

StandInServer::StandInServer(const PrivateBus& bus, Reply reply)
    : connection_(connectTo(bus.address())), reply_(reply) {
  // The declared result type has to follow the reply, because GDBus checks a returned value
  // against it: the string sent for WrongType passes only when the interface says "s".
  const std::string xml = std::string(R"(<node><interface name="org.freedesktop.Notifications">
      <method name="Notify">
        <arg direction="in" type="s"/><arg direction="in" type="u"/>
        <arg direction="in" type="s"/><arg direction="in" type="s"/>
        <arg direction="in" type="s"/><arg direction="in" type="as"/>
        <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
        <arg direction="out" type=")") +
                          (reply == Reply::WrongType ? "s" : "u") +
                          R"("/>
      </method></interface></node>)";
  GError* error = nullptr;
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
  check(error, "introspection");
  static const GDBusInterfaceVTable vtable = {&StandInServer::onCall, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so that a caller who finds the name
  // also finds the object. Calls reach onCall through the main context, so the test must run the
  // loop to have them answered.
  object_ = g_dbus_connection_register_object(connection_.get(), kPath, node->interfaces[0],
                                              &vtable, this, nullptr, &error);
  check(error, "registering the stand-in server");
  g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kName, 4U), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  check(error, "owning the notification service");
}

StandInServer::~StandInServer() {
  // Each held invocation is still owned here, and answering it is what releases it. This has to
  // happen while the connection is open.
  for (GDBusMethodInvocation* invocation : unanswered_) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "the server went away");
  }
  g_dbus_connection_unregister_object(connection_.get(), object_);
  g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  for (GVariant* call : calls_) {
    g_variant_unref(call);
  }
}

void StandInServer::onCall(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                           const gchar* /*path*/, const gchar* /*interface*/,
                           const gchar* /*method*/, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
  auto* server = static_cast<StandInServer*>(self);
  // The parameters belong to the invocation, which is gone once answered, so the record takes a
  // reference; the destructor drops it.
  server->calls_.push_back(g_variant_ref(parameters));
  switch (server->reply_) {
    case Reply::ServerId:
      server->answerWithId(invocation, parameters);
      break;
    case Reply::WrongType:
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", "seven"));
      break;
    case Reply::Error:
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "refused");
      break;
    case Reply::Silent:
      // No answer goes out, and the invocation stays in the list until answerHeld() or the
      // destructor deals with it.
      server->unanswered_.push_back(invocation);
      break;
  }
}

void StandInServer::answerWithId(GDBusMethodInvocation* invocation, GVariant* parameters) {
  guint32 replaces = 0;
  g_variant_get_child(parameters, 1, "u", &replaces);
  // Child 1 is the id of the notification to replace. A call that replaces 5 gets 5 back and uses
  // up no new id; a call with 0 takes the next one.
  const guint32 id = replaces != 0 ? replaces : nextId_++;
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
}

void StandInServer::answerHeld() {
  // The list is emptied before the answers go out, so the destructor cannot answer the same
  // invocation twice.
  for (GDBusMethodInvocation* invocation : std::exchange(unanswered_, {})) {
    answerWithId(invocation, g_dbus_method_invocation_get_parameters(invocation));
  }
  // Replies are only queued for GDBus's worker thread; the flush waits until they are written.
  g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

void StandInServer::emit(const char* signal, GVariant* body) const {
  GError* error = nullptr;
  // A null destination makes this a broadcast to whoever has subscribed. The interface has the
  // same name as the service, so kName serves for both.
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kPath, kName, signal, body, &error);
  check(error, "emitting a signal");
  g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

NotifyMonitor::NotifyMonitor(const PrivateBus& bus) : connection_(connectTo(bus.address())) {
  // Added before BecomeMonitor, so that the first monitored call already meets the filter.
  g_dbus_connection_add_filter(connection_.get(), &NotifyMonitor::filter, this, nullptr);
  const char* rules[] = {
      "type='method_call',interface='org.freedesktop.Notifications',member='Notify'", nullptr};
  GError* error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0U),
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  check(error, "becoming a monitor");
}

NotifyMonitor::~NotifyMonitor() {
  g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

GDBusMessage* NotifyMonitor::filter(GDBusConnection* /*connection*/, GDBusMessage* message,
                                    gboolean incoming, gpointer self) {
  // Monitored calls are copies meant for others: keep them away from GDBus,
  // which would otherwise answer them, and a monitor must never send.
  if (incoming == FALSE ||
      g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  auto* monitor = static_cast<NotifyMonitor*>(self);
  // Filters run on GDBus's worker thread, while waitForCalls() reads the list from the test's
  // thread.
  const std::lock_guard<std::mutex> lock(monitor->mutex_);
  // A filter owns the message it is given. The list takes that ownership over, and returning null
  // tells GDBus that the message has been consumed.
  monitor->calls_.emplace_back(message);
  return nullptr;
}

std::vector<GObjectPtr<GDBusMessage>> NotifyMonitor::waitForCalls(size_t count) const {
  pumpUntil([&] {
    // Locked only for the check, not while the loop runs, or the filter could not add the calls
    // being waited for.
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size() >= count;
  });
  const std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy of everything recorded so far: it may hold more than count, or fewer if the
  // wait gave up, so the caller should check the size.
  return calls_;
}

}  // namespace gloamer::testing
