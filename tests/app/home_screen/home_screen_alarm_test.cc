#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/alarm/alarm_time.h"
#include "app/alarm/notification_client.h"
#include "app/alarm/sunset_alarm.h"
#include "app/alarm/wall_clock_timer.h"
#include "app/home_screen/home_screen_widgets.h"
#include "app/settings/preference_store.h"
#include "app/shell/services.h"
#include "app/shell/short_name.h"
#include "app/ui/banner_area.h"
#include "app/ui/snack_area.h"
#include "tests/support/alarm_plan_cases.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/gui_harness.h"
#include "tests/support/input.h"
#include "tests/support/local_zone.h"
#include "tests/support/notification_bus.h"

namespace gloamer {
namespace {

using testing::AppWindow;
using testing::FixedClock;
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

// Puts text into a field as one edit of the user's and lets the screen take
// it: the edit is told from a high-priority idle, ahead of any timer.
void typeInto(GtkWidget* entry, const char* text) {
  gtk_entry_set_text(GTK_ENTRY(entry), text);
  g_main_context_iteration(nullptr, FALSE);
}

// The window is told it lost the focus. No person's action is shown here:
// the real-input test's lost-alert scenario clicks into another program's
// window and back under a window manager.
void loseFocus(GtkWindow* window) {
  testing::focusWindow(GTK_WIDGET(window), false);
  EXPECT_TRUE(pumpUntil([&] { return gtk_window_is_active(window) == FALSE; }));
}

std::string armed(const char* time) {
  return std::string("Alarm set for ") + time + " (app must stay open)";
}

bool pending(const HomeScreenState& s) { return s.alarm().timer() && s.alarm().timer()->pending(); }

// On, with nothing pending, and nothing saved or said.
void disarm(HomeScreenState& s) {
  s.alarm().restore(false);
  s.alarm().restore(true);
}

// The tests share one X display with no window manager, where a window's
// activity follows the windows of other tests as they come and go, over it
// or not. Here the display tells no window of a focus change: each is active
// only while a test tells it so (focusWindow).
class ActiveOnlyAsTold final : public ::testing::Environment {
 public:
  void SetUp() override {
    gdk_event_handler_set(
        [](GdkEvent* event, gpointer /*data*/) {
          if (event->type != GDK_FOCUS_CHANGE) {
            gtk_main_do_event(event);
          }
        },
        nullptr, nullptr);
  }
};
const ::testing::Environment* const kActiveOnlyAsTold =
    ::testing::AddGlobalTestEnvironment(new ActiveOnlyAsTold);

// The app in a window, its alerts going to an in-test notification server.
class AlarmScreen {
 public:
  // Without a reply, no notification server is on the bus at all.
  explicit AlarmScreen(const std::optional<std::filesystem::path>& dataHome = std::nullopt,
                       std::optional<StandInServer::Reply> reply = StandInServer::Reply::ServerId,
                       unsigned answerLimitMs = NotificationClient::kAnswerLimitMs) {
    if (reply) {
      server_ = std::make_unique<StandInServer>(bus_, *reply);
    }
    Services services = testing::boundServices();
    services.notifications = std::make_unique<NotificationClient>(
        NotificationClient::Setup{&readShortName, runtime(), bus_.address(), answerLimitMs});
    // Connected before the screen starts, so its own initialisation finds the
    // client ready.
    runToEnd(services.notifications->initialize());
    app_ = std::make_unique<AppWindow>(dataHome, std::move(services));
    state().snackArea()->onRequest([this](const std::string& m) { requested_.push_back(m); });
    // The start-up load sets the switch from the store; a test that flips it
    // before then would see its change undone. A store that cannot open never
    // loads, so the wait is bounded.
    pumpUntil([this] { return app_->services().preferences->isOpen(); }, std::chrono::seconds(2));
  }

  HomeScreenState& state() const { return app_->state(); }
  AppWindow& app() const { return *app_; }
  StandInServer& server() const { return *server_; }
  NotificationClient& notifications() const { return *app_->services().notifications; }
  void closeWindow() { app_.reset(); }

  // Every message the screen asked to show, oldest first, whatever the
  // message area merged or dropped.
  const Messages& messages() const { return requested_; }

  // The messages that action asks for.
  Messages messagesDuring(const std::function<void()>& action) const {
    const size_t before = requested_.size();
    action();
    return Messages(requested_.begin() + static_cast<std::ptrdiff_t>(before), requested_.end());
  }

  // The texts of the window's lasting banners.
  Messages banners() const {
    Messages texts;
    for (const BannerArea::Shown& shown : state().bannerArea()->shown()) {
      texts.push_back(shown.text);
    }
    return texts;
  }

  uint32_t replacesIdOf(size_t call) const {
    guint32 id = 0;
    g_variant_get_child(server_->calls().at(call), 1, "u", &id);
    return id;
  }
  std::string summaryOf(size_t call) const { return argument(call, 3); }
  std::string bodyOf(size_t call) const { return argument(call, 4); }

 private:
  std::string runtime() {
    g_autofree gchar* dir = g_dir_make_tmp("gloamer-alarm-XXXXXX", nullptr);
    return dir;
  }
  std::string argument(size_t call, size_t index) const {
    g_autoptr(GVariant) value = g_variant_get_child_value(server_->calls().at(call), index);
    return g_variant_get_string(value, nullptr);
  }

  PrivateBus bus_;
  std::unique_ptr<StandInServer> server_;
  std::unique_ptr<AppWindow> app_;
  Messages requested_;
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
      {"no date to be had", berlin, noon, "99999999999:00", 30, {kPermission}, false, 0, true},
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
    disarm(s);
    const auto previous = s.alarm().timer();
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
    s.setState([] {});
    s.flushBuild();
    const std::string subtitle = s.widgets->alarm->subtitle();
    if (!c.arms) {
      EXPECT_EQ(s.alarm().timer(), previous);
      EXPECT_EQ(subtitle,
                "Will alert " + std::to_string(c.minutes) + " min before sunset. (\u2014)");
      continue;
    }
    ASSERT_NE(s.alarm().timer(), previous);
    EXPECT_TRUE(!previous || !previous->pending()) << "the earlier timer is cancelled";
    EXPECT_EQ(s.alarm().timer()->delayUs(), c.delay);
    ASSERT_GE(c.delay, 0) << "never armed for a moment gone";
    // The confirmation and the subtitle name the moment the timer is set for.
    const std::string fires = localClockText(c.now + c.delay);
    EXPECT_EQ(shown.back(), armed(fires.c_str()));
    EXPECT_EQ(subtitle,
              "Will alert " + std::to_string(c.minutes) + " min before sunset. (" + fires + ")");
  }
}

// On the evenings before clocks go forward and back, the alarm lands on
// tomorrow's clock an hour later or earlier, and the subtitle names that hour
// while it is pending; once nothing is, its own minutes-of-day arithmetic.
TEST(HomeScreenAlarm, OnADaylightSavingEveningTheSubtitleNamesTheShiftedHour) {
  struct Case {
    const char* what;
    int64_t now;
    const char* fires;
  };
  const Case cases[] = {
      {"clocks go forward", utcUs(2027, 3, 27, 18, 0), "19:10"},
      {"clocks go back", utcUs(2027, 10, 30, 17, 0), "17:10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalZone zone("Europe/Berlin");
    FixedClock clock(c.now);
    AlarmScreen screen;
    HomeScreenState& s = screen.state();
    s.sunsetController->setText("18:40");
    const Messages on = screen.messagesDuring([&] { runToEnd(s.toggleAlarm(true)); });
    EXPECT_EQ(on, (Messages{kPermission, armed(c.fires)}));
    s.flushBuild();
    EXPECT_EQ(s.widgets->alarm->subtitle(),
              std::string("Will alert 30 min before sunset. (") + c.fires + ")");
    disarm(s);
    s.flushBuild();
    EXPECT_EQ(s.widgets->alarm->subtitle(), "Will alert 30 min before sunset. (18:10)");
  }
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
    ASSERT_TRUE(pumpUntil([&] { return pending(s); }));
  });
  EXPECT_EQ(on, (Messages{kPermission, armed("18:10")}));
  EXPECT_TRUE(s.alarm().on());
  EXPECT_EQ(s.alarmDisplayTime(), "18:10");
  const auto timer = s.alarm().timer();

  const Messages off = screen.messagesDuring([&] {
    gtk_switch_set_active(GTK_SWITCH(alarmSwitch), FALSE);
    ASSERT_TRUE(pumpUntil([&] { return !s.alarm().on() && !timer->pending(); }));
  });
  EXPECT_EQ(off, Messages{kCancelled});
  EXPECT_EQ(s.alarm().timer(), timer) << "the spent timer is kept";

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
  EXPECT_TRUE(s.alarm().on());
  EXPECT_FALSE(timer->pending());
  EXPECT_EQ(s.alarmDisplayTime(), "\u2014");
}

// The alarm does not depend on the file: a save that fails is shown for as
// long as saves fail, and the switch arms and cancels as ever.
TEST(HomeScreenAlarm, AFailedSaveStaysShownAndTheSwitchStillWorks) {
  LocalZone zone("UTC");
  FixedClock clock(utcUs(2027, 6, 15, 12, 0));
  testing::UnsavableSettings settings;
  AlarmScreen screen(settings.path());
  HomeScreenState& s = screen.state();
  GtkWidget* alarmSwitch = screen.app().find("Enable Gloamer");
  s.sunsetController->setText("18:40");
  EXPECT_EQ(screen.messages(), Messages{});

  const Messages on = screen.messagesDuring([&] {
    gtk_switch_set_active(GTK_SWITCH(alarmSwitch), TRUE);
    ASSERT_TRUE(pumpUntil([&] { return pending(s); }));
  });
  EXPECT_EQ(on, (Messages{kPermission, armed("18:10")}));
  const Messages failed = screen.banners();
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_EQ(failed[0].rfind("Error saving preferences to disk: could not open the preferences", 0),
            0U)
      << failed[0];
  const auto timer = s.alarm().timer();

  // Failing again, it stays as it was.
  const Messages later = screen.messagesDuring([&] {
    gtk_switch_set_active(GTK_SWITCH(alarmSwitch), FALSE);
    ASSERT_TRUE(pumpUntil([&] { return !timer->pending(); }));
    runToEnd(s.savePrefs());
  });
  EXPECT_EQ(later, Messages{kCancelled});
  EXPECT_EQ(screen.banners(), failed);
}

// However the desktop fails to show the alert, the window shows it and asks
// for the person's attention; an alert the desktop showed is not shown twice.
TEST(HomeScreenAlarm, AnAlertTheDesktopDidNotShowIsShownByTheWindow) {
  using Reply = StandInServer::Reply;
  struct Case {
    const char* what;
    std::optional<Reply> reply;  // none: no server on the bus
    bool lost;
  };
  const Case cases[] = {
      {"shown", Reply::ServerId, false},
      {"no server", std::nullopt, true},
      {"an error reply", Reply::Error, true},
      {"a reply of another type", Reply::WrongType, true},
      // None within the client's limit, shortened below.
      {"no reply", Reply::Silent, true},
  };
  LocalZone zone("UTC");
  FixedClock clock(utcUs(2027, 6, 15, 18, 10) - 300 * kMs);
  const std::string alert = "Sunset in 30 min: The sun sets at 18:40. Time to get ready!";
  // All at once, each in a window of its own. The silent server is waited
  // for as briefly as any answer it never gives; the others answer at once,
  // and under the client's full limit a slow answer is no lost one.
  std::vector<std::unique_ptr<AlarmScreen>> screens;
  for (const Case& c : cases) {
    const unsigned limitMs = c.reply == Reply::Silent ? 300 : NotificationClient::kAnswerLimitMs;
    screens.push_back(std::make_unique<AlarmScreen>(std::nullopt, c.reply, limitMs));
    loseFocus(screens.back()->app().window());
    HomeScreenState& s = screens.back()->state();
    s.sunsetController->setText("18:40");
    runToEnd(s.toggleAlarm(true));
    ASSERT_TRUE(s.alarm().timer()->pending());
  }
  const auto said = [&](const AlarmScreen& screen) { return screen.banners() == Messages{alert}; };
  const auto allSaid = [&] {
    bool all = true;
    for (size_t i = 0; i < screens.size(); ++i) {
      all = all && said(*screens[i]) == cases[i].lost;
    }
    return all;
  };
  pumpUntil(allSaid, std::chrono::seconds(30));
  // Long past a passing message's time, the window's alert still shows.
  pumpFor(std::chrono::milliseconds(SnackArea::kDisplayMs + 500));
  for (size_t i = 0; i < screens.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const AlarmScreen& screen = *screens[i];
    EXPECT_TRUE(screen.state().alarm().timer()->fired());
    EXPECT_EQ(said(screen), cases[i].lost);
    EXPECT_EQ(screen.messages(), (Messages{kPermission, armed("18:10")}))
        << "the alert is no passing message";
    EXPECT_FALSE(gtk_window_is_active(screen.app().window()));
    EXPECT_EQ(gtk_window_get_urgency_hint(screen.app().window()) != FALSE, cases[i].lost);
    if (cases[i].reply) {
      EXPECT_EQ(screen.server().calls().size(), 1U) << "sent once, never again";
    }
  }
}

// The window's alert stays until its Dismiss button is activated; the urgency
// hint is set only while the window is inactive, and goes when it is active
// again. Focus changes are told to the window and the button is activated by
// the toolkit: what a person does (going to another window and back, a click
// on Dismiss, Escape) is the real-input test's lost-alert scenario.
TEST(HomeScreenAlarm, TheWindowsAlertStaysUntilDismissedAndTheHintOnlyWhileInactive) {
  LocalZone zone("UTC");
  FixedClock clock(utcUs(2027, 6, 15, 18, 10) - 300 * kMs);
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    AlarmScreen screen(std::nullopt, StandInServer::Reply::Error);
    HomeScreenState& s = screen.state();
    GtkWindow* window = screen.app().window();
    if (active) {
      testing::focusWindow(GTK_WIDGET(window));
    } else {
      loseFocus(window);
    }
    ASSERT_EQ(gtk_window_is_active(window) != FALSE, active);
    s.sunsetController->setText("18:40");
    runToEnd(s.toggleAlarm(true));
    ASSERT_TRUE(pumpUntil([&] { return !screen.banners().empty(); }, std::chrono::seconds(10)));
    const auto shown = s.bannerArea()->shown();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].text, "Sunset in 30 min: The sun sets at 18:40. Time to get ready!");
    EXPECT_TRUE(shown[0].dismissible);
    AtkObject* alert = gtk_widget_get_accessible(s.bannerArea()->label(shown[0].key));
    EXPECT_EQ(atk_object_get_role(alert), ATK_ROLE_ALERT);
    EXPECT_STREQ(atk_object_get_name(alert), shown[0].text.c_str());
    EXPECT_EQ(gtk_window_get_urgency_hint(window) != FALSE, !active);
    if (!active) {
      testing::focusWindow(GTK_WIDGET(window));
      EXPECT_FALSE(gtk_window_get_urgency_hint(window)) << "cleared as the window is active again";
    }
    EXPECT_EQ(screen.banners().size(), 1U) << "the window's activity dismisses nothing";

    GtkWidget* dismiss = s.bannerArea()->dismissButton(shown[0].key);
    ASSERT_NE(dismiss, nullptr);
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(dismiss)), "Dismiss");
    gtk_button_clicked(GTK_BUTTON(dismiss));
    EXPECT_EQ(screen.banners(), Messages{});
  }
}

// A desktop that answers after the client's limit did show the alert: the
// window's own, shown meanwhile, is taken back, so that the person sees one,
// and the next alert replaces the late one in place.
TEST(HomeScreenAlarm, AnAlertTheDesktopShowsLateIsTakenBackFromTheWindow) {
  LocalZone zone("UTC");
  const int64_t alarm = utcUs(2027, 6, 15, 18, 10);
  FixedClock clock(alarm - 300 * kMs);
  AlarmScreen screen(std::nullopt, StandInServer::Reply::Silent, 500);
  HomeScreenState& s = screen.state();
  loseFocus(screen.app().window());
  s.sunsetController->setText("18:40");
  runToEnd(s.toggleAlarm(true));
  const std::string alert = "Sunset in 30 min: The sun sets at 18:40. Time to get ready!";
  const auto windowAlerts = [&] {
    const Messages all = screen.banners();
    return std::count(all.begin(), all.end(), alert);
  };
  const auto urgent = [&] { return gtk_window_get_urgency_hint(screen.app().window()) != FALSE; };
  ASSERT_TRUE(pumpUntil([&] { return windowAlerts() == 1; }));
  EXPECT_TRUE(urgent());
  ASSERT_EQ(screen.server().calls().size(), 1U);
  EXPECT_FALSE(screen.notifications().serverIdOf(1001));

  screen.server().answerHeld();
  ASSERT_TRUE(pumpUntil([&] { return windowAlerts() == 0; }));
  EXPECT_FALSE(urgent());
  const std::optional<uint32_t> late = screen.notifications().serverIdOf(1001);
  ASSERT_TRUE(late);

  clock.set(alarm - 300 * kMs);
  runToEnd(s.scheduleAlarm());
  ASSERT_TRUE(pumpUntil([&] { return screen.server().calls().size() == 2; }));
  EXPECT_EQ(screen.replacesIdOf(1), *late);
}

// The client outlives the screen: an answer that comes once the window is
// closed finds nothing of the screen to take back.
TEST(HomeScreenAlarm, ALateAnswerAfterTheWindowClosedTouchesNothingOfIt) {
  LocalZone zone("UTC");
  FixedClock clock(utcUs(2027, 6, 15, 18, 10) - 300 * kMs);
  AlarmScreen screen(std::nullopt, StandInServer::Reply::Silent, 300);
  HomeScreenState& s = screen.state();
  loseFocus(screen.app().window());
  s.sunsetController->setText("18:40");
  runToEnd(s.toggleAlarm(true));
  ASSERT_TRUE(pumpUntil([&] { return gtk_window_get_urgency_hint(screen.app().window()); }));
  const std::unique_ptr<NotificationClient> client =
      std::move(screen.app().services().notifications);
  screen.closeWindow();
  screen.server().answerHeld();
  EXPECT_TRUE(pumpUntil([&] { return client->serverIdOf(1001).has_value(); }));
}

// Typed while the switch is on, the minutes and the sunset move the pending
// alarm at once and quietly, and the alert names what it was set with.
TEST(HomeScreenAlarm, EditsWhileOnMoveTheAlarmAndTheAlertSaysWhatItWasSetWith) {
  LocalZone zone("UTC");
  // 300 ms before 18:10, so 30 minutes before an 18:40 sunset is just ahead.
  const int64_t now = utcUs(2027, 6, 15, 18, 10) - 300 * kMs;
  FixedClock clock(now);
  AlarmScreen screen;
  HomeScreenState& s = screen.state();
  s.sunsetController->setText("18:40");
  gtk_switch_set_active(GTK_SWITCH(screen.app().find("Enable Gloamer")), TRUE);
  ASSERT_TRUE(pumpUntil([&] { return pending(s); }));
  EXPECT_EQ(s.alarm().timer()->delayUs(), 300 * kMs);
  const auto first = s.alarm().timer();

  GtkWidget* minutes = screen.app().find("Minutes before");
  GtkWidget* sunset = screen.app().find("Sunset time (HH:MM)");
  ASSERT_NE(minutes, nullptr);
  ASSERT_NE(sunset, nullptr);
  const Messages edits = screen.messagesDuring([&] {
    // 18:40 less 45 minutes has passed: tomorrow's.
    typeInto(minutes, "45");
    EXPECT_EQ(s.minutesBefore, 45);
    EXPECT_FALSE(first->pending()) << "never two timers pending";
    EXPECT_EQ(s.alarm().timer()->delayUs(), utcUs(2027, 6, 16, 17, 55) - now);
    s.flushBuild();
    EXPECT_EQ(s.widgets->alarm->subtitle(), "Will alert 45 min before sunset. (17:55)");
    // 18:55 less 45 minutes is the first alarm's moment again.
    typeInto(sunset, "18:55");
    EXPECT_EQ(s.alarm().timer()->delayUs(), 300 * kMs);
    s.flushBuild();
    EXPECT_EQ(s.widgets->alarm->subtitle(), "Will alert 45 min before sunset. (18:10)");
  });
  EXPECT_EQ(edits, Messages{}) << "no message for an edit";

  ASSERT_TRUE(pumpUntil([&] { return !screen.server().calls().empty(); }));
  EXPECT_EQ(screen.summaryOf(0), "Sunset in 45 min");
  EXPECT_EQ(screen.bodyOf(0), "The sun sets at 18:55. Time to get ready!");
  pumpFor(std::chrono::milliseconds(500));
  EXPECT_EQ(screen.server().calls().size(), 1U) << "fires once only";
  EXPECT_TRUE(s.alarm().timer()->fired());
  EXPECT_FALSE(first->fired());
  EXPECT_TRUE(s.alarm().on());
}

// Every edit of the sunset while the switch is on gives the alarm the text
// says or none, whatever state the alarm was in; with the switch off, none.
TEST(HomeScreenAlarm, ASunsetTypedWhileOnArmsOrCancels) {
  LocalZone zone("UTC");
  const int64_t noon = utcUs(2027, 6, 15, 12, 0);
  FixedClock clock(noon);
  AlarmScreen screen;
  HomeScreenState& s = screen.state();
  GtkWidget* sunset = screen.app().find("Sunset time (HH:MM)");
  ASSERT_NE(sunset, nullptr);
  // On, not armed: nothing to read when switched on.
  runToEnd(s.toggleAlarm(true));
  ASSERT_FALSE(s.alarm().timer());

  struct Step {
    const char* typed;
    std::optional<int64_t> delay;  // none: nothing pending
    const char* shown;
  };
  const Step steps[] = {
      {"18:40", 6 * kHour + 10 * kMinute, "18:10"},
      {"18:4", 5 * kHour + 34 * kMinute, "17:34"},
      {"18:", std::nullopt, "\u2014"},
      {"18", std::nullopt, "\u2014"},
      {"", std::nullopt, "\u2014"},
      {"19:30", 7 * kHour, "19:00"},
      {"99999999999:00", std::nullopt, "\u2014"},
      {"ab:10", std::nullopt, "\u2014"},
      {"12:30", 0, "12:00"},
  };
  const Messages shown = screen.messagesDuring([&] {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.typed);
      const auto before = s.alarm().timer();
      typeInto(sunset, step.typed);
      EXPECT_TRUE(!before || before == s.alarm().timer() || !before->pending())
          << "never two timers pending";
      ASSERT_EQ(pending(s), step.delay.has_value());
      if (step.delay) {
        EXPECT_EQ(s.alarm().timer()->delayUs(), *step.delay);
      }
      s.flushBuild();
      EXPECT_EQ(s.widgets->alarm->subtitle(),
                std::string("Will alert 30 min before sunset. (") + step.shown + ")");
    }
  });
  EXPECT_EQ(shown, Messages{});

  // Spent: the alert came; an edit arms the next one.
  ASSERT_TRUE(pumpUntil([&] { return s.alarm().timer()->fired(); }));
  typeInto(sunset, "18:40");
  ASSERT_TRUE(s.alarm().timer()->pending());
  EXPECT_EQ(s.alarm().timer()->delayUs(), 6 * kHour + 10 * kMinute);

  // Off: the edit is saved, nothing is armed.
  runToEnd(s.toggleAlarm(false));
  typeInto(sunset, "19:30");
  EXPECT_FALSE(s.alarm().timer()->pending());
}

// The timer meets its instant at once after a suspend or a stop, however
// late: past the sunset by over a minute, the alert would announce one that
// is over, so the window tells that it was missed instead.
TEST(HomeScreenAlarm, AnAlarmThatWakesAfterItsSunsetIsToldMissed) {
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
  s.alarm().restore(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.set(alarm - 300 * kMs);
    runToEnd(s.scheduleAlarm());
    // The minutes used at arming place the sunset, not those of firing.
    s.minutesBefore = 5;
    clock.set(c.wokeAt);
    const size_t before = screen.server().calls().size();
    ::testing::internal::CaptureStderr();
    const Messages shown = screen.messagesDuring([&] {
      ASSERT_TRUE(pumpUntil([&] { return s.alarm().timer()->fired(); }));
      if (c.alerts) {
        ASSERT_TRUE(pumpUntil([&] { return screen.server().calls().size() > before; }));
      }
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    s.setState([&] { s.minutesBefore = 30; });
    s.flushBuild();
    // Spent: the minutes-of-day arithmetic again.
    EXPECT_EQ(s.widgets->alarm->subtitle(), "Will alert 30 min before sunset. (18:10)");
    if (c.alerts) {
      EXPECT_EQ(s.alarm().state(), SunsetAlarm::State::Alerted);
      EXPECT_EQ(shown, Messages{});
      EXPECT_EQ(said.find("18:40"), std::string::npos) << said;
    } else {
      EXPECT_EQ(s.alarm().state(), SunsetAlarm::State::Missed);
      EXPECT_EQ(shown, Messages{"The alert for the sunset at 18:40 was missed: the computer was "
                                "asleep or the app was stopped when it was due."});
      EXPECT_NE(said.find("gloamer: the alarm for the sunset at 18:40 woke 1860 s after its time"),
                std::string::npos)
          << said;
    }
  }
  // No Notify call for the one missed, and none more afterwards.
  pumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(screen.server().calls().size(), 2U);
}

TEST(HomeScreenAlarm, ReArmingReplacesSwitchingOffAndClosingCancel) {
  LocalZone zone("UTC");
  const int64_t sunset = utcUs(2027, 6, 15, 18, 40);
  FixedClock clock(sunset - 200 * kMs);
  AlarmScreen screen;
  HomeScreenState& s = screen.state();
  s.sunsetController->setText("18:40");
  s.minutesBefore = 0;
  s.alarm().restore(true);

  runToEnd(s.scheduleAlarm());
  const auto first = s.alarm().timer();
  clock.set(sunset - 400 * kMs);
  runToEnd(s.scheduleAlarm());
  EXPECT_FALSE(first->pending());
  ASSERT_TRUE(pumpUntil([&] { return s.alarm().timer()->fired(); }));
  pumpFor(std::chrono::milliseconds(400));
  EXPECT_EQ(screen.server().calls().size(), 1U);
  EXPECT_FALSE(first->fired());

  clock.set(sunset - 200 * kMs);
  runToEnd(s.scheduleAlarm());
  const auto switchedOff = s.alarm().timer();
  runToEnd(s.toggleAlarm(false));
  EXPECT_FALSE(switchedOff->pending());
  // Off, nothing arms until the switch is on again.
  runToEnd(s.scheduleAlarm());
  EXPECT_EQ(s.alarm().timer(), switchedOff);
  runToEnd(s.toggleAlarm(true));
  const auto closed = s.alarm().timer();
  ASSERT_TRUE(closed->pending());
  screen.closeWindow();
  EXPECT_FALSE(closed->pending());
  pumpFor(std::chrono::milliseconds(600));
  EXPECT_FALSE(switchedOff->fired());
  EXPECT_FALSE(closed->fired());
  EXPECT_EQ(screen.server().calls().size(), 1U);
}

// Switched on and straight off again, while the first save is still under
// way: the switch's last position decides, so nothing is armed and only the
// cancellation is told, in whichever order the two saves end.
TEST(HomeScreenAlarm, OnAndStraightOffArmsNothing) {
  LocalZone zone("UTC");
  FixedClock clock(utcUs(2027, 6, 15, 12, 0));
  AlarmScreen screen;
  HomeScreenState& s = screen.state();
  s.sunsetController->setText("18:40");
  // Without its directory, each write waits while it is made again.
  std::filesystem::remove_all(screen.app().settingsFile().parent_path());
  const Messages said = screen.messagesDuring([&] {
    Task<> on = s.toggleAlarm(true);
    Task<> off = s.toggleAlarm(false);
    ASSERT_FALSE(on.done()) << "the first save did not wait";
    runToEnd(std::move(off));
    runToEnd(std::move(on));
  });
  EXPECT_EQ(said, Messages{kCancelled});
  EXPECT_FALSE(s.alarm().on());
  EXPECT_FALSE(s.alarm().timer());
  EXPECT_NE(testing::readWholeFile(screen.app().settingsFile())
                .value_or("")
                .find(R"("gloamer.alarm_enabled":false)"),
            std::string::npos);
}

}  // namespace
}  // namespace gloamer
