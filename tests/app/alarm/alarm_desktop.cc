/*
 * Runs the built program on a private X display, plays its user through a Python script and finds
 * its alerts in the log of dbus-monitor. A test environment makes one desktop before the first
 * case and then starts the work registered to begin ahead. A case takes a minute from momentIn,
 * passes the resulting clock offset to armed, and polls lookFor until the alert shows up. Homes
 * and window messages are kept per process id, so the later steps and queries for an app find its
 * own.
 */
#include "tests/app/alarm/alarm_desktop.h"

#include <X11/Xatom.h>
#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace gloamer::testing {

namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

constexpr int64_t kSecondUs = 1'000'000;
constexpr int64_t kMinuteUs = 60 * kSecondUs;

std::unique_ptr<AlarmDesktop>& sharedSlot() {
  static std::unique_ptr<AlarmDesktop> desktop;
  return desktop;
}

// Cases in other source files register from the initialisers of their constants, in no fixed order
// between files. A static inside the function exists from its first use, whichever file comes
// first.
std::vector<std::pair<std::string, AlarmDesktop::Begin>>& toBeginAhead() {
  static std::vector<std::pair<std::string, AlarmDesktop::Begin>> begins;
  return begins;
}

// The shared desktop lives from before the first case to after the last, and
// the work begun ahead starts once it is up.
class SharedDesktop final : public ::testing::Environment {
 public:
  void SetUp() override {
    // The slot is filled before the work begins, so that work may itself call shared().
    sharedSlot() = std::make_unique<AlarmDesktop>();
    sharedSlot()->beginSelectedAhead();
  }
  void TearDown() override { sharedSlot().reset(); }
};

[[maybe_unused]] ::testing::Environment* const kSharedDesktop =
    ::testing::AddGlobalTestEnvironment(new SharedDesktop);

// g_object_get returns a copy of the string, which is freed here. The property must be set,
// because a std::string cannot be built from null.
std::string authorityFile() {
  gchar* authority = nullptr;
  g_object_get(HttpsServer::clientTrust(), "anchors", &authority, nullptr);
  std::string file = authority;
  g_free(authority);
  return file;
}

}  // namespace

// Never negative: 5 s before the moment with 10 s of slack gives 15000 ms, while 12 s after it the
// result is 0 instead of -2000.
std::chrono::milliseconds AlarmMoment::untilPast(seconds slack) const {
  const int64_t leftUs = realUs() + slack.count() * kSecondUs - g_get_real_time();
  return std::chrono::milliseconds(std::max<int64_t>(leftUs / 1000, 0));
}

::testing::AssertionResult cameInTheSecondAfter(int64_t seenUs, int64_t momentUs) {
  const int64_t after = seenUs - momentUs;
  // Both ends count: 0 and 1,000,000 µs pass, -1 and 1,000,001 fail.
  if (after >= 0 && after <= kSecondUs) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "seen " << static_cast<double>(after) / kSecondUs << " s after its moment";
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
  // The log names only the sender's bus connection, so the bus is asked which process owns it. A
  // sender that has already left the bus gets no reply and does not count.
  const auto sentBy = [&](const std::string& call) {
    const size_t at = call.find(" sender=");
    if (bus == nullptr || at == std::string::npos) {
      return false;
    }
    // 8 is the length of " sender=", so " sender=:1.42 -> " yields ":1.42".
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
  // With both quotes included, the body has to be the whole argument, not part of a longer one.
  const std::string quoted = "string \"" + body + "\"";
  size_t start = 0;
  while ((start = monitorLog.find("method call ", start)) != std::string::npos) {
    // A call's text runs up to the next "method call ", or to the end of the log for the last one.
    const size_t end = monitorLog.find("method call ", start + 1);
    const std::string call =
        monitorLog.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The text is compared first, so the bus is asked only about calls that already match.
    if (call.find("member=Notify") != std::string::npos && call.find(quoted) != std::string::npos &&
        sentBy(call)) {
      return call;
    }
    start += 1;
  }
  return {};
}

// Until the call is found, each look overwrites atUs. It ends up as the time of the first
// successful look, so the caller's polling delay is part of it; later looks leave it alone.
bool AlarmDesktop::lookFor(SeenCall& call, GPid pid, const std::string& body) const {
  if (!call.seen()) {
    call.call = notifyCallFrom(notifyCalls(), pid, body);
    call.atUs = g_get_real_time();
  }
  return call.seen();
}

// Members are initialised in the order of their declaration: the display has to come before the
// window manager, which is given its number.
AlarmDesktop::AlarmDesktop()
    : windowManager_({"metacity", "--replace", "--sm-disable", "--no-composite"},
                     {{"DISPLAY", display_.display()}}),
      monitor_({"dbus-monitor", "--session", "type='method_call',member='Notify'"}, {}),
      forecastAuthority_(authorityFile()),
      bundle_(fs::path(requiredEnv("GLOAMER_TEST_LOOPBACK_APP"))) {
  // The version record beside the bundle, as the build lays it out: the
  // alert names its sender by it.
  const fs::path data = bundle_.program().parent_path() / "data";
  fs::create_directory(data);
  fs::copy_file(fs::path(requiredEnv("GLOAMER_BUNDLE")).parent_path() / "data" / "version.json",
                data / "version.json");
  // Wait for the window manager, as on a desktop: a window mapped before it
  // ran was still taken for the active one by its toolkit after another
  // window had the focus.
  const XClient x(display_.display());
  if (!waitUntil([&] { return x.windowManagerRuns(); })) {
    throw std::runtime_error("the window manager did not start: " + windowManager_.err());
  }
}

AlarmDesktop::~AlarmDesktop() = default;

AlarmDesktop& AlarmDesktop::shared() {
  if (!sharedSlot()) {
    throw std::runtime_error("the shared desktop is made only before the first case");
  }
  return *sharedSlot();
}

void AlarmDesktop::beginAhead(const std::string& testName, Begin begin) {
  toBeginAhead().emplace_back(testName, std::move(begin));
}

// Names must equal "Suite.Test" exactly, and cases left out by the test filter start nothing.
void AlarmDesktop::beginSelectedAhead() {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(t);
      const std::string name = std::string(suite.name()) + "." + test.name();
      for (const auto& [wanted, begin] : toBeginAhead()) {
        if (!test.should_run() || wanted != name) {
          continue;
        }
        try {
          // When begin throws, no entry is made under the name, so takeAhead returns null. The
          // failure added below is not fatal, and the cases still run.
          ahead_[name] = begin(*this);
        } catch (const std::exception& e) {
          // The case begins it again itself, and fails there.
          ADD_FAILURE() << name << " could not be begun ahead: " << e.what();
        }
      }
    }
  }
}

// Example: at 10:00:30 with a lead of 12 s, realUs is 10:00:42 and the first minute given is
// 16:00. The offset is then 5:59:18, and the moved clock reads 16:00:00 exactly at 10:00:42.
AlarmMoment AlarmDesktop::momentIn(seconds lead) {
  const int64_t realUs = g_get_real_time() + lead.count() * kSecondUs;
  // Local minutes start on whole UTC minutes in every zone in use today.
  // Hours from the real one, whose texts other tests' alarms may carry.
  const int64_t firstUs = (g_get_real_time() / kMinuteUs + 6 * 60) * kMinuteUs;
  // A second call soon after gets 16:10. Once real time has caught up, firstUs is the larger and
  // is taken.
  lastMinuteUs_ = std::max(firstUs, lastMinuteUs_ + 10 * kMinuteUs);
  return {lastMinuteUs_, lastMinuteUs_ - realUs};
}

std::unique_ptr<Launched> AlarmDesktop::armed(const std::string& sunset, int minutes,
                                              const Program& program) {
  auto home = std::make_unique<ScratchDir>();
  std::map<std::string, std::string> env = program.env;
  // insert keeps keys that are already there, so a case's own XDG_DATA_HOME or DISPLAY wins over
  // these defaults.
  env.insert({{"NO_AT_BRIDGE", "0"},
              {"DISPLAY", display_.display()},
              {"XDG_DATA_HOME", home->path().string()},
              {"GLOAMER_TEST_FORECAST_URL", forecast_.baseUrl()},
              {"GLOAMER_TEST_FORECAST_CA", forecastAuthority_},
              {"GLOAMER_TEST_CLOCK_OFFSET_US", std::to_string(program.clockOffsetUs)}});
  auto app = std::make_unique<Launched>(std::vector<std::string>{bundle_.program().string()}, env);
  // The home is stored here and not with the app, so the settings file can still be read after the
  // app is gone.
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
  // Messages of earlier steps stay in the list, so the search goes from the newest back. The
  // result is empty when no message has the prefix.
  for (auto it = said.rbegin(); it != said.rend(); ++it) {
    if (it->rfind("Sunset: ", 0) == 0) {
      return *it;
    }
  }
  return {};
}

// The time has to stay well below the 90 s that drive allows the script, or the watch itself
// fails.
void AlarmDesktop::watch(const Launched& app, seconds time) {
  drive(app.pid(), {"--watch", std::to_string(app.pid()), std::to_string(time.count())});
}

// The reference stays valid as other apps are added, and later steps of the same app append to the
// same list.
const std::vector<std::string>& AlarmDesktop::messagesOf(const Launched& app) const {
  static const std::vector<std::string> kNone;
  const auto found = messages_.find(app.pid());
  return found != messages_.end() ? found->second : kNone;
}

// Throws for an app this desktop did not start. The path lies in the scratch home even when the
// case gave the app another XDG_DATA_HOME.
std::filesystem::path AlarmDesktop::settingsFileOf(const Launched& app) const {
  return homes_.at(app.pid())->path() / GLOAMER_APP_ID / "settings.json";
}

// Blocks until the script has ended, so the lead given to momentIn has to cover every step made
// before the alarm. Messages are recorded only when the script succeeds.
void AlarmDesktop::drive(GPid app, const std::vector<std::string>& args) {
  std::vector<std::string> argv{
      "/usr/bin/python3", requiredEnv("GLOAMER_SOURCE_ROOT") + "/tests/app/alarm/drive_alarm.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  Launched drive(argv, {{"DISPLAY", display_.display()}});
  if (!drive.waitForExit(seconds(90)) || !drive.exitedNormally() || drive.exitStatus() != 0) {
    throw std::runtime_error("the user's steps failed: " + drive.err());
  }
  for (const std::string& line : drive.outLines()) {
    // The script reports what the window showed as "said: " lines; the 6 characters of the prefix
    // are cut off and other output is ignored.
    if (line.rfind("said: ", 0) == 0) {
      messages_[app].push_back(line.substr(6));
    }
  }
}

}  // namespace gloamer::testing
