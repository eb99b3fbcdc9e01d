/*
 * Runs a real GeoClue daemon on the test system bus and gives it a position to find. A local HTTP
 * server answers every lookup with one fixed location, and the daemon's configuration points its
 * wifi source at that server's URL, so the server has to exist first. Startup waits for two signs
 * in turn: the bus name, then the agent's registration in the daemon's log. Teardown ends both
 * processes, waits for the name to go and removes the files.
 */
#include "tests/support/geoclue_daemon.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/gui_harness.h"

namespace gloamer::testing {

namespace {

constexpr const char* kDaemon = "/usr/libexec/geoclue";
constexpr const char* kAgent = "/usr/libexec/geoclue-2.0/demos/agent";
constexpr const char* kBusName = "org.freedesktop.GeoClue2";
constexpr auto kStartTimeout = std::chrono::seconds(30);

std::string readFile(const std::string& path) {
  gchar* contents = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, nullptr, nullptr)) {
    return {};
  }
  std::string text(contents);
  g_free(contents);
  return text;
}

GSubprocess* spawnLogged(const std::vector<const char*>& argv, const std::string& logPath) {
  GObjectPtr<GSubprocessLauncher> launcher(
      g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE));
  g_subprocess_launcher_setenv(launcher.get(), "G_MESSAGES_DEBUG", "all", TRUE);
  g_subprocess_launcher_set_stdout_file_path(launcher.get(), logPath.c_str());
  std::vector<const char*> args = argv;
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher.get(), args.data(), &error);
  if (process == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start " + std::string(argv[0]) + ": " + message);
  }
  return process;
}

}  // namespace

bool systemBusNameHasOwner(const char* name) {
  // One connection is opened on the first call and kept for the whole process. If opening it
  // throws, the static stays uninitialised and the next call tries again.
  static GDBusConnection* bus = [] {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address == nullptr) {
      throw std::runtime_error("DBUS_SYSTEM_BUS_ADDRESS is not set: run through scripts/test-env");
    }
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (c == nullptr) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot reach the test system bus: " + message);
    }
    return c;
  }();
  // A failed call counts as no owner, so a wait for the name to go also ends when the bus itself
  // is gone.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  if (reply == nullptr) {
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

GeolocationServer::GeolocationServer(double latitude, double longitude, double accuracy)
    : server_(soup_server_new(nullptr, nullptr)) {
  // 17 significant digits carry a double over without loss. Latitude 52.5, longitude 13.25 and
  // accuracy 100 give {"location":{"lat":52.5,"lng":13.25},"accuracy":100}.
  g_autofree gchar* body = g_strdup_printf(
      R"({"location":{"lat":%.17g,"lng":%.17g},"accuracy":%.17g})", latitude, longitude, accuracy);
  body_ = body;
  soup_server_add_handler(server_.get(), nullptr, &GeolocationServer::handle, this, nullptr);
  GError* error = nullptr;
  // Port 0 lets the system pick a free one, so servers do not collide; the real port is read back
  // from the server's URI below.
  if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot listen on loopback: " + message);
  }
  GSList* uris = soup_server_get_uris(server_.get());
  g_autofree gchar* base = g_uri_to_string(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  url_ = std::string(base) + "v1/geolocate";
}

GeolocationServer::~GeolocationServer() {
  // Requests already under way go on after the disconnect: without a handler
  // they no longer reach this object.
  soup_server_remove_handler(server_.get(), nullptr);
  soup_server_disconnect(server_.get());
}

void GeolocationServer::handle(SoupServer* /*server*/, SoupServerMessage* message,
                               const char* /*path*/, GHashTable* /*query*/, gpointer self) {
  auto* server = static_cast<GeolocationServer*>(self);
  ++server->requests_;
  soup_server_message_set_status(message, 200, nullptr);
  // The body is copied into the message, so a reply still being sent does not depend on this
  // object.
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY,
                                   server->body_.data(), server->body_.size());
}

std::string GeoclueDaemon::unavailableReason() {
  if (!g_file_test(kDaemon, G_FILE_TEST_IS_EXECUTABLE) ||
      !g_file_test(kAgent, G_FILE_TEST_IS_EXECUTABLE)) {
    return "GeoClue 2 (package geoclue-2.0) is not installed";
  }
  if (geteuid() != 0) {
    return "running GeoClue with a configuration of the test's own needs root "
           "(unshare -m and a bind mount over /etc/geoclue/geoclue.conf)";
  }
  // Being root does not settle it: a container may still refuse new mount namespaces, so a
  // harmless command is tried in one.
  gint status = 0;
  const gchar* argv[] = {"unshare", "-m", "true", nullptr};
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, nullptr, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    return "unshare -m is not permitted here";
  }
  return {};
}

GeoclueDaemon::GeoclueDaemon(const std::string& geolocationUrl, bool allowed) {
  // A daemon already there would satisfy the wait for the name below, and the test would talk to
  // the wrong one.
  if (systemBusNameHasOwner(kBusName)) {
    throw std::runtime_error("org.freedesktop.GeoClue2 is already owned on the test system bus");
  }
  g_autofree gchar* dir = g_dir_make_tmp("gloamer-geoclue-XXXXXX", nullptr);
  dir_ = dir;
  const std::string config = dir_ + "/geoclue.conf";
  // The other sources listed are turned off, so that a position comes from the wifi lookup at
  // geolocationUrl. allowed becomes the permission in the gloamer section.
  const std::string text =
      "[agent]\nwhitelist=geoclue-demo-agent\n"
      "[network-nmea]\nenable=false\n[3g]\nenable=false\n[cdma]\nenable=false\n"
      "[modem-gps]\nenable=false\n[compass]\nenable=false\n"
      "[wifi]\nenable=true\nsubmit-data=false\nurl=" +
      geolocationUrl + "\n[gloamer]\nallowed=" + (allowed ? "true" : "false") +
      "\nsystem=false\nusers=\n";
  g_file_set_contents(config.c_str(), text.c_str(), -1, nullptr);

  // The configuration's path reaches the shell as $1, never as code.
  daemon_ = GObjectPtr<GSubprocess>(
      spawnLogged({"unshare", "-m", "--", "sh", "-c",
                   "mount --bind \"$1\" /etc/geoclue/geoclue.conf && exec \"$2\" -t 0", "sh",
                   config.c_str(), kDaemon},
                  dir_ + "/daemon.log"));
  // The log is read before stop(), which deletes it. stop() is called by hand because the
  // destructor does not run when the constructor throws.
  if (!pumpUntil([&] { return systemBusNameHasOwner(kBusName); }, kStartTimeout)) {
    const std::string problem = "GeoClue did not appear on the bus:\n" + log();
    stop();
    throw std::runtime_error(problem);
  }
  agent_ = GObjectPtr<GSubprocess>(spawnLogged({kAgent}, dir_ + "/agent.log"));
  if (!pumpUntil([&] { return log().find("New agent for user ID") != std::string::npos; },
                 kStartTimeout)) {
    const std::string problem =
        "the demo agent did not register:\n" + log() + readFile(dir_ + "/agent.log");
    stop();
    throw std::runtime_error(problem);
  }
}

GeoclueDaemon::~GeoclueDaemon() { stop(); }

void GeoclueDaemon::stop() {
  for (GObjectPtr<GSubprocess>* process : {&agent_, &daemon_}) {
    if (*process) {
      g_subprocess_send_signal(process->get(), SIGTERM);
      // Once both have ended, neither can write to its log while the files are being removed.
      g_subprocess_wait(process->get(), nullptr, nullptr);
      process->reset();
    }
  }
  // The next test must not meet this daemon's name on the bus.
  pumpUntil([] { return !systemBusNameHasOwner(kBusName); });
  // g_rmdir removes only an empty directory, so the files go first; one that was never made is
  // passed over.
  for (const char* name : {"geoclue.conf", "daemon.log", "agent.log"}) {
    g_remove((dir_ + "/" + name).c_str());
  }
  g_rmdir(dir_.c_str());
}

std::string GeoclueDaemon::log() const { return readFile(dir_ + "/daemon.log"); }

}  // namespace gloamer::testing
