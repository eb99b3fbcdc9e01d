#include "tests/app/alarm/alarm_desktop.h"

#include <X11/Xatom.h>
#include <gio/gio.h>

#include <map>
#include <stdexcept>

namespace gloamer::testing {

using std::chrono::seconds;

int64_t wholeMinuteAhead(seconds lead) {
  constexpr int64_t kMinuteUs = 60'000'000;
  const int64_t ahead = g_get_real_time() + lead.count() * 1'000'000;
  // Local minutes start on whole UTC minutes in every zone in use today.
  return (ahead / kMinuteUs + 1) * kMinuteUs;
}

std::string clockText(int64_t instantUs) {
  g_autoptr(GDateTime) time = g_date_time_new_from_unix_local(instantUs / 1'000'000);
  g_autofree gchar* text = g_date_time_format(time, "%H:%M");
  return text;
}

std::string bodyFor(const std::string& sunset) {
  return "The sun sets at " + sunset + ". Time to get ready!";
}

std::string notifyCallFrom(const std::string& monitorLog, GPid pid, const std::string& body) {
  // Programs of other tests on the same session bus send alerts too, perhaps
  // for the same minute: only the call whose sender is pid counts.
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const auto sentBy = [&](const std::string& call) {
    const size_t at = call.find(" sender=");
    if (bus == nullptr || at == std::string::npos) {
      return false;
    }
    const size_t from = at + 8;
    const std::string sender = call.substr(from, call.find(' ', from) - from);
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 senderPid = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &senderPid);
    }
    return reply != nullptr && static_cast<GPid>(senderPid) == pid;
  };
  const std::string quoted = "string \"" + body + "\"";
  size_t start = 0;
  while ((start = monitorLog.find("method call ", start)) != std::string::npos) {
    const size_t end = monitorLog.find("method call ", start + 1);
    const std::string call =
        monitorLog.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (call.find("member=Notify") != std::string::npos && call.find(quoted) != std::string::npos &&
        sentBy(call)) {
      return call;
    }
    start += 1;
  }
  return {};
}

AlarmDesktop::AlarmDesktop()
    : windowManager_({"metacity", "--replace", "--sm-disable", "--no-composite"},
                     {{"DISPLAY", display_.display()}}),
      monitor_({"dbus-monitor", "--session", "type='method_call',member='Notify'"}, {}) {
  // Wait for the window manager, as on a desktop: a window mapped before it
  // ran was still taken for the active one by its toolkit after another
  // window had the focus.
  const XClient x(display_.display());
  if (!waitUntil([&] { return x.windowManagerRuns(); })) {
    throw std::runtime_error("the window manager did not start: " + windowManager_.err());
  }
}

std::unique_ptr<Launched> AlarmDesktop::armed(const std::string& sunset, int minutes,
                                              const Program& program) {
  auto home = std::make_unique<ScratchDir>();
  std::map<std::string, std::string> env = program.env;
  env.insert({{"NO_AT_BRIDGE", "0"},
              {"DISPLAY", display_.display()},
              {"XDG_DATA_HOME", home->path().string()}});
  auto app = std::make_unique<Launched>(
      std::vector<std::string>{program.path.empty() ? requiredEnv("GLOAMER_BUNDLE") : program.path},
      env);
  homes_[app->pid()] = std::move(home);
  drive(app->pid(), {std::to_string(app->pid()), sunset, std::to_string(minutes)});
  return app;
}

void AlarmDesktop::changeMinutes(const Launched& app, int minutes) {
  drive(app.pid(), {"--minutes", std::to_string(app.pid()), std::to_string(minutes)});
}

std::string AlarmDesktop::fetchSunset(const Launched& app, const std::string& latitude,
                                      const std::string& longitude) {
  drive(app.pid(), {"--fetch", std::to_string(app.pid()), latitude, longitude});
  const std::vector<std::string>& said = messagesOf(app);
  for (auto it = said.rbegin(); it != said.rend(); ++it) {
    if (it->rfind("Sunset: ", 0) == 0) {
      return *it;
    }
  }
  return {};
}

void AlarmDesktop::watch(const Launched& app, seconds time) {
  drive(app.pid(), {"--watch", std::to_string(app.pid()), std::to_string(time.count())});
}

const std::vector<std::string>& AlarmDesktop::messagesOf(const Launched& app) const {
  static const std::vector<std::string> kNone;
  const auto found = messages_.find(app.pid());
  return found != messages_.end() ? found->second : kNone;
}

std::filesystem::path AlarmDesktop::settingsFileOf(const Launched& app) const {
  return homes_.at(app.pid())->path() / GLOAMER_APP_ID / "settings.json";
}

void AlarmDesktop::drive(GPid app, const std::vector<std::string>& args) {
  std::vector<std::string> argv{
      "/usr/bin/python3", requiredEnv("GLOAMER_SOURCE_ROOT") + "/tests/app/alarm/drive_alarm.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  Launched drive(argv, {{"DISPLAY", display_.display()}});
  if (!drive.waitForExit(seconds(90)) || !drive.exitedNormally() || drive.exitStatus() != 0) {
    throw std::runtime_error("the user's steps failed: " + drive.err());
  }
  for (const std::string& line : drive.outLines()) {
    if (line.rfind("said: ", 0) == 0) {
      messages_[app].push_back(line.substr(6));
    }
  }
}

}  // namespace gloamer::testing
