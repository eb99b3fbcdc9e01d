// Loading and saving the five settings through the running screen.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/alarm/sunset_alarm.h"
#include "app/settings/preference_store.h"
#include "app/shell/services.h"
#include "tests/support/gui_harness.h"
#include "tests/support/run_task.h"
#include "tests/support/scratch.h"

namespace gloamer {
namespace {

namespace fs = std::filesystem;
using testing::AppWindow;
using testing::CapturedStderr;
using testing::programName;
using testing::pumpUntil;
using testing::readWholeFile;
using testing::runTask;
using testing::ScratchDir;
using testing::writeWholeFile;

const char* const kReadAfterAll = "The settings were read after all.";

class SettingsScreen : public ::testing::Test {
 protected:
  ScratchDir data;
  fs::path dir = data.path() / programName();
  fs::path file = dir / PreferenceStore::kFileName;
  std::unique_ptr<AppWindow> app;

  // Starts the screen as a new process would: with a store of its own, which
  // the load opens. Returns once the load is over.
  HomeScreenState& start(const std::optional<fs::path>& dataHome = std::nullopt) {
    app.reset();
    app = std::make_unique<AppWindow>(dataHome.value_or(data.path()));
    // Joins the load's opening (or, when that failed, fails the same way
    // again); the load resumes first, having waited first.
    try {
      runTask(app->services().preferences->open());
    } catch (const PreferencesUnavailable&) {
    }
    return app->state();
  }
  HomeScreenState& restart() { return start(); }

  // What a user's edit does: the field's text changes and its handler runs.
  static void type(TextHolder& holder, const std::string& text) {
    gtk_entry_buffer_set_text(holder.buffer(), text.c_str(), -1);
  }
  bool switchShowsOn() const {
    app->state().flushBuild();
    return gtk_switch_get_active(GTK_SWITCH(app->find("Enable Gloamer"))) != FALSE;
  }
  std::string content() const { return readWholeFile(file).value_or("<no file>"); }
  // Whether the window shows a message that begins with start, or has one waiting.
  bool told(const std::string& start) const {
    const SnackArea& snacks = *app->state().snackArea();
    const auto begins = [&](const std::string& message) { return message.rfind(start, 0) == 0; };
    return begins(snacks.current()) ||
           std::any_of(snacks.waiting().begin(), snacks.waiting().end(), begins);
  }
  bool fileBecomes(const std::string& expected) {
    return pumpUntil([&] { return content() == expected; });
  }
  // The same members, in whatever order overlapping writes gave them.
  bool fileComesToHold(const std::string& expected) {
    return pumpUntil([&] {
      return nlohmann::json::parse(content(), nullptr, false) == nlohmann::json::parse(expected);
    });
  }
};

TEST_F(SettingsScreen, LoadBringsTheStoredValuesOnScreen) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file, no directory
    const char* lat;
    const char* lng;
    const char* sunset;
    const char* minutes;
    bool alarmEnabled;
    bool switchOn;
  };
  const Case cases[] = {
      {"first start", nullptr, "", "", "", "30", false, false},
      {"all five",
       R"({"gloamer.lat":52.52,"gloamer.lng":-0.0,"gloamer.sunset_time":" 19:30 ",)"
       R"("gloamer.alarm_enabled":false,"gloamer.minutes_before":-5})",
       "52.52", "-0.0", " 19:30 ", "-5", false, false},
      {"switch on without a sunset", R"({"gloamer.alarm_enabled":true,"gloamer.lng":52.0})", "",
       "52.0", "", "30", true, true},
      {"not an object", "[1]", "", "", "", "30", false, false},
      // A whole number stands for a floating value; a value of another kind
      // is passed over, and the others load.
      {"whole number under lat", R"({"gloamer.lat":52,"gloamer.alarm_enabled":true})", "52.0", "",
       "", "30", true, true},
      {"text under minutes_before",
       R"({"gloamer.lat":1.5,"gloamer.alarm_enabled":true,"gloamer.minutes_before":"45"})", "1.5",
       "", "", "30", true, true},
      {"number under alarm_enabled", R"({"gloamer.alarm_enabled":1,"gloamer.minutes_before":45})",
       "", "", "", "45", false, false},
      // Once, such a number, or a null, failed the whole file.
      {"a number beyond the range under lat",
       R"({"gloamer.lat":1e400,"gloamer.sunset_time":"19:30","gloamer.minutes_before":45})", "", "",
       "19:30", "45", false, false},
      {"null under lng", R"({"gloamer.lng":null,"gloamer.lat":1.5,"gloamer.alarm_enabled":true})",
       "1.5", "", "", "30", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    if (c.content != nullptr) {
      writeWholeFile(file, c.content);
    }
    HomeScreenState& s = start();
    EXPECT_EQ(s.latController->text(), c.lat);
    EXPECT_EQ(s.lngController->text(), c.lng);
    EXPECT_EQ(s.sunsetController->text(), c.sunset);
    EXPECT_EQ(s.minutesController->text(), c.minutes);
    EXPECT_EQ(s.alarm().on(), c.alarmEnabled);
    EXPECT_EQ(switchShowsOn(), c.switchOn);
    EXPECT_EQ(s.alarm().timer(), nullptr);
    EXPECT_EQ(s.snackArea()->current(), "");
    // Filling the fields is no edit: nothing is saved.
    EXPECT_EQ(content(), c.content != nullptr ? c.content : "<no file>");
    EXPECT_EQ(fs::is_directory(dir), true);
  }
}

// A file that cannot be read at all is left for the person to mend: nothing
// loads, the window says so for as long as it lasts, and the saves that fail
// meanwhile say nothing more.
TEST_F(SettingsScreen, AFileThatCannotBeReadIsToldOnceAndLeftUntouched) {
  const char* const kTold =
      "The settings could not be read and will not be saved until the file is mended or "
      "removed: could not open the preferences";
  for (const std::string& broken :
       {std::string(R"({"gloamer.lat":1.5,"gloamer.minutes_before":45)"),
        std::string(R"({"gloamer.lat":1.5} {"gloamer.lat":2.5})"),
        std::string("{\"gloamer.sunset_time\":\"19:30\xff\"}")}) {
    SCOPED_TRACE(broken);
    writeWholeFile(file, broken);
    ::testing::internal::CaptureStderr();
    HomeScreenState& s = start();
    const BannerArea& banners = *s.bannerArea();
    pumpUntil([&] { return !banners.shown().empty(); }, std::chrono::seconds(2));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not open the preferences"), std::string::npos) << err;
    EXPECT_EQ(s.latController->text(), "");
    EXPECT_EQ(s.minutesController->text(), "30");
    const auto told = banners.shown();
    ASSERT_EQ(told.size(), 1U);
    EXPECT_EQ(told[0].text.rfind(kTold, 0), 0U) << told[0].text;
    EXPECT_FALSE(told[0].dismissible) << "it lasts as long as the failure";

    s.latController->setText("2.5");
    runTask(s.savePrefs());
    runTask(s.savePrefs());
    EXPECT_EQ(banners.shown(), told) << "told once, and still shown";
    EXPECT_EQ(s.snackArea()->current(), "");
    EXPECT_EQ(content(), broken);

    // Each save tries the opening again: once the file is mended, it works,
    // the window says so, and no longer says that it does not.
    writeWholeFile(file, R"({"gloamer.lat":1.5})");
    runTask(s.savePrefs());
    EXPECT_EQ(content(),
              R"({"gloamer.lat":2.5,"gloamer.alarm_enabled":false,"gloamer.minutes_before":30})");
    EXPECT_EQ(banners.shown(), std::vector<BannerArea::Shown>{});
    EXPECT_EQ(s.snackArea()->current(), kReadAfterAll);
  }
}

// A file mended while the program runs is read before the next save writes:
// its settings come on screen, as at the start, but for those the person
// has changed meanwhile, and only then is it written.
TEST_F(SettingsScreen, AFileMendedWhileTheProgramRunsIsReadBeforeTheNextSave) {
  const std::string mended =
      R"({"gloamer.minutes_before":45,"gloamer.alarm_enabled":true,"gloamer.sunset_time":"18:40",)"
      R"("gloamer.lat":50.5,"other":1e400})";
  struct Case {
    const char* name;
    std::function<void(HomeScreenState&)> meanwhile;  // before the file is mended
    const char* minutes;
    bool alarmEnabled;
    std::string written;  // once 7 is typed into Longitude
  };
  const Case cases[] = {
      {"nothing changed", [](HomeScreenState&) {}, "45", true,
       R"({"gloamer.minutes_before":45,"gloamer.alarm_enabled":true,"gloamer.sunset_time":"18:40",)"
       R"("gloamer.lat":50.5,"other":1e400,"gloamer.lng":7.0})"},
      // The person's switch wins, turned back or not, and so do their minutes.
      {"switch and minutes changed",
       [](HomeScreenState& s) {
         runTask(s.toggleAlarm(true));
         runTask(s.toggleAlarm(false));
         type(*s.minutesController, "10");
       },
       "10", false,
       R"({"gloamer.minutes_before":10,"gloamer.alarm_enabled":false,"gloamer.sunset_time":"18:40",)"
       R"("gloamer.lat":50.5,"other":1e400,"gloamer.lng":7.0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The trailing comma is what makes it unreadable.
    writeWholeFile(file, mended.substr(0, mended.size() - 1) + ",}");
    CapturedStderr quiet;
    HomeScreenState& s = start();
    ASSERT_TRUE(pumpUntil([&] { return !s.bannerArea()->shown().empty(); }));
    c.meanwhile(s);
    EXPECT_FALSE(told(kReadAfterAll));
    writeWholeFile(file, mended);
    type(*s.lngController, "7");
    EXPECT_TRUE(fileBecomes(c.written)) << content();
    EXPECT_EQ(s.latController->text(), "50.5");
    EXPECT_EQ(s.lngController->text(), "7");
    EXPECT_EQ(s.sunsetController->text(), "18:40");
    EXPECT_EQ(s.minutesController->text(), c.minutes);
    EXPECT_EQ(s.alarm().on(), c.alarmEnabled);
    EXPECT_EQ(switchShowsOn(), c.alarmEnabled);
    EXPECT_EQ(told("Alarm set for "), c.alarmEnabled);
    EXPECT_TRUE(told(kReadAfterAll));
  }
}

// A settings file that is there only after the start, in a folder mounted
// then, is read before the first save writes, and nothing it holds is lost.
TEST_F(SettingsScreen, AFileThatAppearsAfterTheStartIsReadBeforeTheFirstSave) {
  struct Case {
    const char* name;
    fs::path dataHome;
    fs::path appears;              // where the file comes
    std::function<void()> before;  // the start
    std::function<void()> mount;
  };
  const fs::path blocker = data.path() / "blocker";
  const Case cases[] = {
      {"the file is a link into the folder", data.path(), data.path() / "mnt/gloamer.json",
       [&] {
         fs::create_directories(dir);
         fs::create_symlink(data.path() / "mnt/gloamer.json", file);
       },
       [] {}},
      // The opening fails then, without a word.
      {"the data home is in the folder", blocker / "share",
       blocker / "share" / programName() / PreferenceStore::kFileName,
       [&] { writeWholeFile(blocker, ""); }, [&] { fs::remove(blocker); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    CapturedStderr quiet;
    HomeScreenState& s = start(c.dataHome);
    EXPECT_EQ(s.minutesController->text(), "30");
    c.mount();
    writeWholeFile(c.appears,
                   R"({"other": "keep me","gloamer.lat":50.5,"gloamer.minutes_before":45})");
    type(*s.lngController, "7");
    EXPECT_TRUE(pumpUntil([&] {
      return readWholeFile(c.appears) ==
             R"({"other":"keep me","gloamer.lat":50.5,"gloamer.minutes_before":45,)"
             R"("gloamer.lng":7.0,"gloamer.alarm_enabled":false})";
    })) << readWholeFile(c.appears).value_or("<no file>");
    EXPECT_EQ(s.latController->text(), "50.5");
    EXPECT_EQ(s.minutesController->text(), "45");
    EXPECT_TRUE(told(kReadAfterAll));
  }
  EXPECT_TRUE(fs::is_symlink(file));
}

TEST_F(SettingsScreen, TypedCoordinatesAreStoredAsNumbersAndComeBackAfterARestart) {
  struct Case {
    const char* typed;
    const char* stored;  // the member's text in the file
  };
  const Case cases[] = {
      {"52.5200", "52.52"},
      {"52", "52.0"},
      {"-0", "-0.0"},
      {" 13.4 ", "13.4"},
      // No number: the stored latitude stays.
      {"52,5", "13.4"},
      {"abc", "13.4"},
      {"", "13.4"},
      {"   ", "13.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    HomeScreenState& s = start();
    type(*s.latController, c.typed);
    EXPECT_TRUE(fileBecomes(std::string(R"({"gloamer.lat":)") + c.stored +
                            R"(,"gloamer.alarm_enabled":false,"gloamer.minutes_before":30})"))
        << content();
    EXPECT_EQ(restart().latController->text(), c.stored);
  }
}

TEST_F(SettingsScreen, TheSunsetTextIsKeptAsTypedAndNeverRemoved) {
  HomeScreenState& s = start();
  type(*s.sunsetController, " 19:30 ");
  EXPECT_TRUE(fileBecomes(
      R"({"gloamer.sunset_time":" 19:30 ","gloamer.alarm_enabled":false,"gloamer.minutes_before":30})"));
  type(*s.sunsetController, "");
  type(*s.lngController, "13.405");
  EXPECT_TRUE(fileBecomes(R"({"gloamer.sunset_time":" 19:30 ","gloamer.alarm_enabled":false,)"
                          R"("gloamer.minutes_before":30,"gloamer.lng":13.405})"));
  HomeScreenState& again = restart();
  EXPECT_EQ(again.sunsetController->text(), " 19:30 ");
  EXPECT_EQ(again.lngController->text(), "13.405");
}

// A save takes all five values at once, for its one write; what changes
// while that write waits is the next save's.
TEST_F(SettingsScreen, ASaveTakesEveryValueAtOnceForItsOneWrite) {
  HomeScreenState& s = start();
  s.latController->setText("1.5");
  s.lngController->setText("2.5");
  s.sunsetController->setText("18:00");
  // Without the directory the write waits for its creation.
  fs::remove_all(dir);
  Task<> save = s.savePrefs();
  ASSERT_FALSE(save.done());
  s.lngController->setText("9.5");
  s.sunsetController->setText("19:00");
  s.alarm().restore(true);
  s.minutesBefore = 5;
  runTask(std::move(save));
  EXPECT_EQ(content(), R"({"gloamer.lat":1.5,"gloamer.lng":2.5,"gloamer.sunset_time":"18:00",)"
                       R"("gloamer.alarm_enabled":false,"gloamer.minutes_before":30})");
  runTask(s.savePrefs());
  EXPECT_EQ(content(), R"({"gloamer.lat":1.5,"gloamer.lng":9.5,"gloamer.sunset_time":"19:00",)"
                       R"("gloamer.alarm_enabled":true,"gloamer.minutes_before":5})");
}

// Every keystroke saves: one replacement of the file carries all five.
TEST_F(SettingsScreen, ASaveReplacesTheFileOnce) {
  HomeScreenState& s = start();
  s.latController->setText("52.5");
  s.lngController->setText("13.4");
  s.sunsetController->setText("19:30");
  runTask(s.savePrefs());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  type(*s.latController, "52.55");
  ASSERT_TRUE(
      fileBecomes(R"({"gloamer.lat":52.55,"gloamer.lng":13.4,"gloamer.sunset_time":"19:30",)"
                  R"("gloamer.alarm_enabled":false,"gloamer.minutes_before":30})"));
  int replaced = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t got = 0; (got = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      replaced += (event->mask & IN_MOVED_TO) != 0 && event->len > 0 &&
                          std::string(event->name) == PreferenceStore::kFileName
                      ? 1
                      : 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  EXPECT_EQ(replaced, 1);
}

TEST_F(SettingsScreen, OverlappingSavesLeaveTheLatestValues) {
  HomeScreenState& s = start();
  fs::remove_all(dir);
  type(*s.latController, "1");
  type(*s.latController, "12");
  type(*s.sunsetController, "7:15");
  s.minutesBefore = 45;
  type(*s.lngController, "3");
  EXPECT_TRUE(fileComesToHold(
      R"({"gloamer.lat":12.0,"gloamer.alarm_enabled":false,"gloamer.minutes_before":45,)"
      R"("gloamer.sunset_time":"7:15","gloamer.lng":3.0})"))
      << content();
}

// A save still waiting when the window closes ends there as cancelled: the
// store, which outlives the screen here, finishes its one write, and the
// save touches nothing more of the state that has gone.
TEST_F(SettingsScreen, ASaveUnderWayWhenTheWindowClosesStopsThere) {
  HomeScreenState& s = start();
  const std::unique_ptr<PreferenceStore> store = std::move(app->services().preferences);
  fs::remove_all(dir);  // the first write waits while the directory is made again
  s.latController->setText("1");
  Task<> save = s.savePrefs();
  ASSERT_FALSE(save.done());
  app.reset();
  EXPECT_THROW(runTask(std::move(save)), Cancelled);
  EXPECT_EQ(content(),
            R"({"gloamer.lat":1.0,"gloamer.alarm_enabled":false,"gloamer.minutes_before":30})");
}

TEST_F(SettingsScreen, NonFiniteCoordinatesAreNotStored) {
  HomeScreenState& s = start();
  s.latController->setText("NaN");
  s.lngController->setText("-Infinity");
  ::testing::internal::CaptureStderr();
  runTask(s.savePrefs());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(content(), R"({"gloamer.alarm_enabled":false,"gloamer.minutes_before":30})");
}

TEST_F(SettingsScreen, WithoutAStoreLoadAndSaveFailClearly) {
  Services withoutStore = testing::boundServices();
  withoutStore.preferences.reset();
  ::testing::internal::CaptureStderr();  // the start-up load fails the same way
  AppWindow window(data.path(), std::move(withoutStore));
  HomeScreenState& s = window.state();
  for (auto op : {&HomeScreenState::loadPrefs, &HomeScreenState::savePrefs}) {
    try {
      runTask((s.*op)());
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the preference store is not available");
    }
  }
  testing::pumpFor(std::chrono::milliseconds(10));
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace gloamer
