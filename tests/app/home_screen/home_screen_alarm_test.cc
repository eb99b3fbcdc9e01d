#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/alarm/notification_client.h"
#include "app/alarm/wall_clock_timer.h"
#include "app/home_screen/home_screen_widgets.h"
#include "app/services.h"
#include "app/settings/preference_store.h"
#include "app/short_name.h"
#include "app/ui/snack_area.h"
#include "tests/support/alarm_plan_cases.h"
#include "tests/support/gui_harness.h"
#include "tests/support/local_zone.h"
#include "tests/support/notification_bus.h"

namespace gloamer {
namespace {

using testing::AppWindow;
using testing::LocalZone;
using testing::PrivateBus;
using testing::pumpFor;
using testing::pumpUntil;
using testing::runToEnd;
using testing::StandInServer;
using testing::utcUs;
using Messages = std::vector<std::string>;

constexpr int64_t kMs = 1000;
constexpr int64_t kMinute = 60'000 * kMs;
constexpr int64_t kHour = 60 * kMinute;

const char* const kPermission = "Permissions not yet granted, requesting...";
const char* const kPast = "Alarm time is in the past. Will fire tomorrow.";
const char* const kCancelled = "Alarm cancelled.";

std::string armed(const char* time) {
  return std::string("Alarm set for ") + time + " (app must stay open)";
}

class FixedClock {
 public:
  explicit FixedClock(int64_t now) { set(now); }
  ~FixedClock() { setWallClockForTests({}); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  void set(int64_t now) {
    setWallClockForTests([now] { return now; });
  }
};

// The app in a window, its alerts going to an in-test notification server.
class AlarmScreen {
 public:
  explicit AlarmScreen(const std::optional<std::filesystem::path>& dataHome = std::nullopt)
      : server_(bus_, StandInServer::Reply::ServerId) {
    Services services = testing::boundServices();
    services.notifications = std::make_unique<NotificationClient>(
        NotificationClient::Setup{&readShortName, runtime(), bus_.address()});
    // Connected before the screen starts, so its own initialisation finds the
    // client ready.
    runToEnd(services.notifications->initialize());
    app_ = std::make_unique<AppWindow>(dataHome, std::move(services));
    // The start-up load sets the switch from the store; a test that flips it
    // before then would see its change undone. A store that cannot open never
    // loads, so the wait is bounded.
    pumpUntil([this] { return app_->services().preferences->isOpen(); }, std::chrono::seconds(2));
  }

  HomeScreenState& state() const { return app_->state(); }
  AppWindow& app() const { return *app_; }
  const StandInServer& server() const { return server_; }
  void closeWindow() { app_.reset(); }

  // Every message shown or waiting to be shown, oldest first.
  Messages messages() const {
    SnackArea& snacks = *state().snackArea();
    Messages all;
    if (!snacks.current().empty()) {
      all.push_back(snacks.current());
    }
    all.insert(all.end(), snacks.waiting().begin(), snacks.waiting().end());
    return all;
  }

  // The messages that action adds.
  Messages messagesDuring(const std::function<void()>& action) const {
    const Messages before = messages();
    action();
    const Messages after = messages();
    EXPECT_GE(after.size(), before.size());
    return Messages(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
  }

  std::string summaryOf(size_t call) const { return argument(call, 3); }
  std::string bodyOf(size_t call) const { return argument(call, 4); }

 private:
  std::string runtime() {
    g_autofree gchar* dir = g_dir_make_tmp("gloamer-alarm-XXXXXX", nullptr);
    return dir;
  }
  std::string argument(size_t call, size_t index) const {
    g_autoptr(GVariant) value = g_variant_get_child_value(server_.calls().at(call), index);
    return g_variant_get_string(value, nullptr);
  }

  PrivateBus bus_;
  StandInServer server_;
  std::unique_ptr<AppWindow> app_;
};

// Every case of the plan's table, armed through the screen: its messages
// and one timer with the plan's delay, the earlier one cancelled; then what
// only the screen decides (the text's blanks, texts with no time).
TEST(HomeScreenAlarm, SchedulingShowsItsMessagesAndKeepsOneTimer) {
  struct Case {
    std::string what;
    const char* zone;
    int64_t now;
    const char* sunset;
    int64_t minutes;
    Messages shown;
    bool arms;
    int64_t delay;
    bool fails = false;
  };
  std::vector<Case> cases;
  for (const testing::PlanCase& c : testing::kPlanCases) {
    Messages shown{kPermission};
    if (c.wasInPast) {
      shown.emplace_back(kPast);
    }
    shown.push_back(armed(c.shown));
    cases.push_back(
        {c.what, c.zone, c.now, c.sunset, c.minutesBefore, shown, true, c.alarm - c.now});
  }
  const int64_t noon = testing::kNoonBerlin;
  const char* const berlin = "Europe/Berlin";
  const Case screenOnly[] = {
      // Midnight from the lookup means no sunset; typed, it is the user's time.
      {"typed midnight",
       berlin,
       noon,
       "00:00",
       30,
       {kPermission, armed("23:30")},
       true,
       11 * kHour + 30 * kMinute},
      {"blanks and seconds",
       berlin,
       noon,
       "  18:40:00 ",
       30,
       {kPermission, armed("18:10")},
       true,
       6 * kHour + 10 * kMinute},
      {"empty text", berlin, noon, "", 30, {kPermission}, false, 0},
      {"no colon", berlin, noon, "1840", 30, {kPermission}, false, 0},
      {"malformed hour", berlin, noon, "ab:10", 30, {kPermission}, false, 0, true},
      {"malformed minute", berlin, noon, "18:4x", 30, {kPermission}, false, 0, true},
  };
  cases.insert(cases.end(), std::begin(screenOnly), std::end(screenOnly));

  FixedClock clock(noon);
  AlarmScreen screen;
  HomeScreenState& s = screen.state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalZone zone(c.zone);
    clock.set(c.now);
    s.sunsetController->setText(c.sunset);
    s.minutesBefore = c.minutes;
    const auto previous = s.alarmTimer;
    bool failed = false;
    const Messages shown = screen.messagesDuring([&] {
      try {
        runToEnd(s.scheduleAlarm());
      } catch (const std::exception&) {
        failed = true;
      }
    });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(failed, c.fails);
    if (!c.arms) {
      EXPECT_EQ(s.alarmTimer, previous) << "a pending timer stays untouched";
      EXPECT_TRUE(!previous || previous->pending());
      continue;
    }
    ASSERT_NE(s.alarmTimer, previous);
    EXPECT_TRUE(!previous || !previous->pending()) << "the earlier timer is cancelled";
    EXPECT_EQ(s.alarmTimer->delayUs(), c.delay);
  }
}

// On the evening before clocks go forward, the alarm lands on tomorrow's
// clock an hour later, while the subtitle keeps to the minutes of the day.
TEST(HomeScreenAlarm, OnTheEveningBeforeSummerTimeTheSubtitleKeepsTheClockArithmetic) {
  LocalZone zone("Europe/Berlin");
  FixedClock clock(utcUs(2027, 3, 27, 18, 0));
  AlarmScreen screen;
  HomeScreenState& s = screen.state();
  s.sunsetController->setText("18:40");
  const Messages on = screen.messagesDuring([&] { runToEnd(s.toggleAlarm(true)); });
  EXPECT_EQ(on, (Messages{kPermission, armed("19:10")}));
  s.flushBuild();
  EXPECT_EQ(s.widgets->alarm->subtitle(), "Will alert 30 min before sunset. (18:10)");
}

TEST(HomeScreenAlarm, TheSwitchArmsAndCancels) {
  LocalZone zone("UTC");
  FixedClock clock(utcUs(2027, 6, 15, 12, 0));
  AlarmScreen screen;
  HomeScreenState& s = screen.state();
  GtkWidget* alarmSwitch = screen.app().find("Enable Gloamer");
  ASSERT_NE(alarmSwitch, nullptr);
  s.sunsetController->setText("18:40");

  const Messages on = screen.messagesDuring([&] {
    gtk_switch_set_active(GTK_SWITCH(alarmSwitch), TRUE);
    ASSERT_TRUE(pumpUntil([&] { return s.alarmTimer && s.alarmTimer->pending(); }));
  });
  EXPECT_EQ(on, (Messages{kPermission, armed("18:10")}));
  EXPECT_TRUE(s.alarmEnabled);
  EXPECT_EQ(s.alarmDisplayTime(), "18:10");
  const auto timer = s.alarmTimer;

  const Messages off = screen.messagesDuring([&] {
    gtk_switch_set_active(GTK_SWITCH(alarmSwitch), FALSE);
    ASSERT_TRUE(pumpUntil([&] { return !s.alarmEnabled && !timer->pending(); }));
  });
  EXPECT_EQ(off, Messages{kCancelled});
  EXPECT_EQ(s.alarmTimer, timer) << "the spent timer is kept";

  // Off with nothing pending still says so.
  EXPECT_EQ(screen.messagesDuring([&] { runToEnd(s.toggleAlarm(false)); }), Messages{kCancelled});

  // On without a time to read: the switch stays on, nothing is armed. The
  // permission message comes after the save and ends the arming.
  s.sunsetController->setText("18");
  EXPECT_EQ(screen.messagesDuring([&] {
    const size_t before = screen.messages().size();
    gtk_switch_set_active(GTK_SWITCH(alarmSwitch), TRUE);
    ASSERT_TRUE(pumpUntil([&] { return screen.messages().size() > before; }));
  }),
            Messages{kPermission});
  EXPECT_TRUE(s.alarmEnabled);
  EXPECT_FALSE(timer->pending());
  EXPECT_EQ(s.alarmDisplayTime(), "\u2014");
}

// The switch shows the new state, but without a save nothing is armed,
// cancelled or said.
TEST(HomeScreenAlarm, AFailedSaveEndsTheToggle) {
  LocalZone zone("UTC");
  FixedClock clock(utcUs(2027, 6, 15, 12, 0));
  testing::UnopenableSettings settings;
  AlarmScreen screen(settings.path());
  HomeScreenState& s = screen.state();
  GtkWidget* alarmSwitch = screen.app().find("Enable Gloamer");
  s.sunsetController->setText("18:40");
  runToEnd(s.scheduleAlarm());
  const auto timer = s.alarmTimer;
  ASSERT_TRUE(timer && timer->pending());

  for (const bool value : {false, true}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(screen.messagesDuring(
                  [&] { EXPECT_THROW(runToEnd(s.toggleAlarm(value)), PreferencesUnavailable); }),
              Messages{});
    s.flushBuild();
    EXPECT_EQ(gtk_switch_get_active(GTK_SWITCH(alarmSwitch)) != FALSE, value);
    EXPECT_EQ(s.alarmTimer, timer);
    EXPECT_TRUE(timer->pending());
  }
}

TEST(HomeScreenAlarm, FiresOnceWithTheMinutesOfFiringAndTheTextOfArming) {
  LocalZone zone("UTC");
  // 300 ms before 18:10, so 30 minutes before an 18:40 sunset is just ahead.
  FixedClock clock(utcUs(2027, 6, 15, 18, 10) - 300 * kMs);
  AlarmScreen screen;
  HomeScreenState& s = screen.state();
  s.sunsetController->setText("18:40");
  gtk_switch_set_active(GTK_SWITCH(screen.app().find("Enable Gloamer")), TRUE);
  ASSERT_TRUE(pumpUntil([&] { return s.alarmTimer && s.alarmTimer->pending(); }));
  EXPECT_EQ(s.alarmTimer->delayUs(), 300 * kMs);

  // Edits after arming: the title follows the minutes, the body keeps its text.
  GtkWidget* minutes = screen.app().find("Minutes before");
  ASSERT_NE(minutes, nullptr);
  gtk_entry_set_text(GTK_ENTRY(minutes), "45");
  ASSERT_TRUE(pumpUntil([&] { return s.minutesBefore == 45; }));
  s.sunsetController->setText("19:00");

  ASSERT_TRUE(pumpUntil([&] { return !screen.server().calls().empty(); }));
  EXPECT_EQ(screen.summaryOf(0), "Sunset in 45 min");
  EXPECT_EQ(screen.bodyOf(0), "The sun sets at 18:40. Time to get ready!");
  pumpFor(std::chrono::milliseconds(500));
  EXPECT_EQ(screen.server().calls().size(), 1U) << "fires once only";
  EXPECT_TRUE(s.alarmTimer->fired());
  EXPECT_TRUE(s.alarmEnabled);
}

// The timer meets its instant at once after a suspend or a stop, however
// late: past the sunset by over a minute, the alert would announce one that
// is over.
TEST(HomeScreenAlarm, AnAlarmThatWakesAfterItsSunsetStaysSilent) {
  LocalZone zone("UTC");
  const int64_t alarm = utcUs(2027, 6, 15, 18, 10);
  const int64_t sunset = utcUs(2027, 6, 15, 18, 40);
  struct Case {
    const char* what;
    int64_t wokeAt;
    bool alerts;
  };
  const Case cases[] = {
      {"over a minute past the sunset", sunset + kMinute + kMs, false},
      {"late, before the sunset", sunset - kMinute, true},
      {"a minute past the sunset", sunset + kMinute, true},
  };
  FixedClock clock(alarm - 300 * kMs);
  AlarmScreen screen;
  HomeScreenState& s = screen.state();
  s.sunsetController->setText("18:40");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.set(alarm - 300 * kMs);
    runToEnd(s.scheduleAlarm());
    // The minutes used at arming place the sunset, not those of firing.
    s.minutesBefore = 5;
    clock.set(c.wokeAt);
    const size_t before = screen.server().calls().size();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(pumpUntil([&] { return s.alarmTimer->fired(); }));
    pumpFor(std::chrono::milliseconds(300));
    const std::string said = ::testing::internal::GetCapturedStderr();
    s.minutesBefore = 30;
    if (c.alerts) {
      EXPECT_EQ(screen.server().calls().size(), before + 1);
      EXPECT_EQ(said.find("18:40"), std::string::npos) << said;
    } else {
      EXPECT_EQ(screen.server().calls().size(), before);
      EXPECT_NE(said.find("gloamer: the alarm for the sunset at 18:40 woke 1860 s after its time"),
                std::string::npos)
          << said;
    }
  }
}

TEST(HomeScreenAlarm, ReArmingReplacesSwitchingOffAndClosingCancel) {
  LocalZone zone("UTC");
  const int64_t sunset = utcUs(2027, 6, 15, 18, 40);
  FixedClock clock(sunset - 200 * kMs);
  AlarmScreen screen;
  HomeScreenState& s = screen.state();
  s.sunsetController->setText("18:40");
  s.minutesBefore = 0;

  runToEnd(s.scheduleAlarm());
  const auto first = s.alarmTimer;
  clock.set(sunset - 400 * kMs);
  runToEnd(s.scheduleAlarm());
  EXPECT_FALSE(first->pending());
  ASSERT_TRUE(pumpUntil([&] { return s.alarmTimer->fired(); }));
  pumpFor(std::chrono::milliseconds(400));
  EXPECT_EQ(screen.server().calls().size(), 1U);
  EXPECT_FALSE(first->fired());

  clock.set(sunset - 200 * kMs);
  runToEnd(s.scheduleAlarm());
  const auto switchedOff = s.alarmTimer;
  runToEnd(s.toggleAlarm(false));
  runToEnd(s.scheduleAlarm());
  const auto closed = s.alarmTimer;
  screen.closeWindow();
  pumpFor(std::chrono::milliseconds(600));
  EXPECT_FALSE(switchedOff->fired());
  EXPECT_FALSE(closed->fired());
  EXPECT_EQ(screen.server().calls().size(), 1U);
}

}  // namespace
}  // namespace gloamer
