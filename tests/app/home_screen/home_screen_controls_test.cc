#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/alarm/sunset_alarm.h"
#include "app/home_screen/home_screen_widgets.h"
#include "app/settings/preference_store.h"
#include "app/ui/outlined_field.h"
#include "app/ui/snack_area.h"
#include "tests/support/gui_harness.h"
#include "tests/support/input.h"

namespace gloamer {
namespace {

using testing::AppWindow;
using testing::pressKey;
using testing::pumpFor;
using testing::pumpUntil;
using testing::typeText;

constexpr const char* kInvalid = "Invalid Minute Value";

// The rules each edit of a field goes through, one edit at a time and read
// from the state at once. The edits go in through GTK's own dispatch; that a
// person's clicks, typing and Tab reach the fields and give the same results
// is shown with real input in tests/app/real_input_test.cc.
class HomeScreenControls : public ::testing::Test {
 protected:
  void SetUp() override {
    s.snackArea()->onRequest([this](const std::string&) { ++requests_; });
  }
  AppWindow app;
  HomeScreenState& s = app.state();
  GtkWidget* minutes() const { return app.find("Minutes before"); }
  // The messages asked for, each told however the message area merges them.
  size_t messageCount() const { return requests_; }
  void focusMinutesAtEnd() {
    gtk_widget_grab_focus(minutes());
    gtk_editable_set_position(GTK_EDITABLE(minutes()), -1);
  }

 private:
  size_t requests_ = 0;
};

// Key by key, each edit is taken or refused as it comes: a refused one keeps
// the last accepted value and shows one message.
TEST_F(HomeScreenControls, EachKeyInMinutesIsTakenOrRefusedAsItComes) {
  struct Step {
    const char* key;  // typed text, or "\b" for Backspace
    const char* text;
    int64_t minutesAfter;
    // Running total since the start of the case, not the messages of this step alone: "-" and then
    // "5" give 1 and then 2.
    size_t messages;
  };
  struct Case {
    const char* what;
    const char* start;
    std::vector<Step> steps;
  };
  // In the second case Backspace turns "30" into "3", which is taken, and then into "", which is
  // refused, so the value stays at 3 and not at the 30 the case began with.
  const Case cases[] = {
      {"digits into an empty field", "", {{"4", "4", 4, 0}, {"5", "45", 45, 0}}},
      {"deleting to empty", "30", {{"\b", "3", 3, 0}, {"\b", "", 3, 1}}},
      {"a sign, then a digit", "", {{"-", "-", 30, 1}, {"5", "-5", 30, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.minutesBefore = 30;
    s.minutesController->setText(c.start);
    focusMinutesAtEnd();
    // Taken after the field has been set up, so that the difference below holds just what the
    // steps themselves caused.
    const size_t before = messageCount();
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.key);
      if (std::string(step.key) == "\b") {
        pressKey(minutes(), GDK_KEY_BackSpace);
      } else {
        typeText(minutes(), step.key);
      }
      // A refused edit still stays in the field as typed; it is minutesBefore that keeps the old
      // value. After "-5" the text is "-5" and the value is 30.
      EXPECT_EQ(s.minutesController->text(), step.text);
      EXPECT_EQ(s.minutesBefore, step.minutesAfter);
      EXPECT_EQ(messageCount() - before, step.messages);
    }
    if (c.steps.back().messages > 0) {
      EXPECT_EQ(s.snackArea()->current(), kInvalid);
    }
  }
}

// One edit each (as a paste or assistive technology makes it): the handler
// sees the whole text at once.
TEST_F(HomeScreenControls, MinutesEditsFollowTheWholeNumberRule) {
  struct Case {
    const char* text;
    int64_t minutesAfter;
    bool rejected;
  };
  // Surrounding spaces and hexadecimal are accepted: 0x2D is 2 * 16 + 13 = 45. The two long
  // numbers sit on either side of the int64_t limit, so the first is stored exactly and the next
  // one up is refused instead of wrapping.
  const Case cases[] = {
      {" 45 ", 45, false},
      {"0", 0, false},
      {"0x2D", 45, false},
      {"9223372036854775807", INT64_MAX, false},
      {"9223372036854775808", 30, true},
      {"4.5", 30, true},
      {"-0x10", 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    s.minutesBefore = 30;
    s.minutesController->setText("");
    focusMinutesAtEnd();
    const size_t before = messageCount();
    testing::insertText(minutes(), c.text);
    // Stops the test if the field altered the text, spaces included, since the checks below would
    // then judge a different input.
    ASSERT_EQ(s.minutesController->text(), c.text);
    EXPECT_EQ(s.minutesBefore, c.minutesAfter);
    EXPECT_EQ(messageCount() - before, c.rejected ? 1U : 0U);
  }
}

TEST_F(HomeScreenControls, FetchButtonTurnsIntoADisabledSpinnerWhileFetching) {
  GtkWidget* fetch = app.find("Fetch sunset from Open-Meteo");
  ASSERT_NE(fetch, nullptr);
  TonalIconButton& button = *s.widgets->fetchButton;
  ASSERT_EQ(button.widget(), fetch);
  EXPECT_TRUE(gtk_widget_is_sensitive(fetch));
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(fetch)), button.glyph());

  // setState records the change and flushBuild applies it to the widgets right away, so the checks
  // need not wait for the main loop to rebuild.
  s.setState([&] { s.isFetching = true; });
  s.flushBuild();
  EXPECT_FALSE(gtk_widget_is_sensitive(fetch));
  ASSERT_NE(button.progress(), nullptr);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(fetch)), button.progress());
  EXPECT_TRUE(gtk_widget_get_mapped(button.progress()));
  // GTK gives a widget its real size in a later layout pass; until then its width reads as 1. The
  // loop therefore runs until the size is known, and only then is it compared with 20.
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_allocated_width(button.progress()) > 1; }));
  EXPECT_EQ(gtk_widget_get_allocated_width(button.progress()), 20);
  EXPECT_EQ(gtk_widget_get_allocated_height(button.progress()), 20);
  // Everything else stays usable during a lookup.
  for (const char* name : {"Latitude", "Longitude", "Sunset time (HH:MM)", "Minutes before",
                           "Get GPS location", "Enable Gloamer"}) {
    EXPECT_TRUE(gtk_widget_is_sensitive(app.find(name))) << name;
  }

  s.setState([&] { s.isFetching = false; });
  s.flushBuild();
  EXPECT_TRUE(gtk_widget_is_sensitive(fetch));
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(fetch)), button.glyph());
  // The spinner is asked about after it has left the button, so the button has to keep it alive
  // while the glyph is the child.
  EXPECT_FALSE(gtk_widget_get_mapped(button.progress()));
}

TEST_F(HomeScreenControls, SubtitleFollowsTheSwitchAndTheMinutes) {
  SwitchRow& row = *s.widgets->alarm;
  EXPECT_EQ(row.subtitle(), "Alarm is off");

  s.setState([&] {
    s.alarm().restore(true);
    s.sunsetController->setText("19:45");
  });
  s.flushBuild();
  EXPECT_TRUE(row.value());
  EXPECT_EQ(row.subtitle(), "Will alert 30 min before sunset. (19:15)");

  // An accepted minutes edit shows with the rebuild it asks for, and, the
  // switch being on, arms the alarm the subtitle names.
  focusMinutesAtEnd();
  typeText(minutes(), "5");
  EXPECT_EQ(s.minutesBefore, 305);
  s.flushBuild();
  EXPECT_EQ(row.subtitle(), "Will alert 305 min before sunset. (14:40)");
  ASSERT_EQ(s.alarm().state(), SunsetAlarm::State::Armed);

  // With nothing pending, the clock arithmetic: across midnight, and with no
  // time in the text.
  s.setState([&] {
    s.alarm().restore(false);
    s.alarm().restore(true);
    s.minutesBefore = 30;
    s.sunsetController->setText("00:10");
  });
  s.flushBuild();
  EXPECT_EQ(row.subtitle(), "Will alert 30 min before sunset. (23:40)");
  s.setState([&] { s.sunsetController->setText("1840"); });
  s.flushBuild();
  EXPECT_EQ(row.subtitle(), "Will alert 30 min before sunset. (\u2014)");

  s.setState([&] { s.alarm().restore(false); });
  s.flushBuild();
  EXPECT_FALSE(row.value());
  EXPECT_EQ(row.subtitle(), "Alarm is off");
}

// Text set by code is saved by nobody; each edit of the user's is saved as
// it comes, one keystroke or paste at a time, in every field.
TEST_F(HomeScreenControls, OnlyUserEditsStartASave) {
  ASSERT_TRUE(pumpUntil([&] { return app.services().preferences->isOpen(); }));
  const struct {
    const char* name;
    TextHolder* holder;
    const char* initial;
    const char* key;
    nlohmann::json typed;
    nlohmann::json pasted;
  } fields[] = {
      {"Latitude", s.latController.get(), "52.5", "gloamer.lat", 52.512, 52.5123},
      {"Longitude", s.lngController.get(), "52.5", "gloamer.lng", 52.512, 52.5123},
      {"Sunset time (HH:MM)", s.sunsetController.get(), "52.5", "gloamer.sunset_time", "52.512",
       "52.5123"},
      {"Minutes before", s.minutesController.get(), "52", "gloamer.minutes_before", 5212, 52123},
  };
  const auto stored = [&](const char* key) {
    std::ifstream file(app.settingsFile());
    const nlohmann::json settings = nlohmann::json::parse(file, nullptr, false);
    return settings.is_object() ? settings.value(key, nlohmann::json()) : nlohmann::json();
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    const nlohmann::json before = stored(f.key);
    f.holder->setText(f.initial);
    GtkWidget* entry = app.find(f.name);
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(entry)), std::string(f.initial));
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(stored(f.key), before) << "saved without an edit";
    gtk_widget_grab_focus(entry);
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    typeText(entry, "12");
    EXPECT_TRUE(pumpUntil([&] { return stored(f.key) == f.typed; })) << stored(f.key);
    testing::insertText(entry, "3");
    EXPECT_TRUE(pumpUntil([&] { return stored(f.key) == f.pasted; })) << stored(f.key);
  }
}

// A key in a coordinate repaints that field; the toolkit's redraw of the
// other fields' windows paints nothing of theirs. A key used to repaint every
// field, each time; a field may still repaint for a reason of its own (the
// window's focus, loaded settings) while a key is measured, so each field is
// given a few keys to show one that repaints it alone.
TEST_F(HomeScreenControls, AKeyInACoordinateRepaintsItsFieldAlone) {
  const HomeScreenState::Widgets& w = *s.widgets;
  const OutlinedField* const fields[] = {w.latitude, w.longitude, w.sunset, w.minutes};
  const auto paints = [&] {
    std::vector<int> counts;
    for (const OutlinedField* f : fields) {
      counts.push_back(f->paints());
    }
    return counts;
  };
  ASSERT_TRUE(pumpUntil([&] { return app.services().preferences->isOpen(); }));
  testing::focusWindow(GTK_WIDGET(fields[0]->entry()));
  // Frames for a widget below the fields, which no field's paint is for,
  // until one passes with no field painted.
  const auto quiet = [&] {
    return pumpUntil([&] {
      const std::vector<int> before = paints();
      return testing::paintsAFrame(w.alarm->widget()) && paints() == before;
    });
  };
  for (size_t typed = 0; typed < 2; ++typed) {
    GtkWidget* entry = GTK_WIDGET(fields[typed]->entry());
    SCOPED_TRACE(atk_object_get_name(gtk_widget_get_accessible(entry)));
    gtk_widget_grab_focus(entry);
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    std::string repainted;
    bool alone = false;
    for (int key = 0; key < 5 && !alone; ++key) {
      ASSERT_TRUE(quiet());
      const std::vector<int> before = paints();
      typeText(entry, "1");
      ASSERT_TRUE(pumpUntil([&] { return fields[typed]->paints() > before[typed]; }));
      ASSERT_TRUE(testing::paintsAFrame(w.alarm->widget()));
      const std::vector<int> after = paints();
      alone = true;
      for (size_t other = 0; other < std::size(fields); ++other) {
        if (other != typed && after[other] != before[other]) {
          alone = false;
          repainted += " " + std::to_string(other);
        }
      }
    }
    EXPECT_TRUE(alone) << "every key repainted other fields:" << repainted;
  }
}

TEST_F(HomeScreenControls, EveryControlCarriesItsAccessibleName) {
  const struct {
    const char* name;
    GType type;
  } controls[] = {
      {"Latitude", GTK_TYPE_ENTRY},
      {"Longitude", GTK_TYPE_ENTRY},
      {"Sunset time (HH:MM)", GTK_TYPE_ENTRY},
      {"Minutes before", GTK_TYPE_ENTRY},
      {"Get GPS location", GTK_TYPE_BUTTON},
      {"Fetch sunset from Open-Meteo", GTK_TYPE_BUTTON},
      {"Enable Gloamer", GTK_TYPE_SWITCH},
  };
  for (const auto& c : controls) {
    GtkWidget* widget = app.find(c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(widget, c.type)) << c.name;
    EXPECT_TRUE(gtk_widget_get_mapped(widget)) << c.name;
    if (c.type == GTK_TYPE_BUTTON) {
      // GTK returns a newly allocated copy, which the caller has to free.
      gchar* tooltip = gtk_widget_get_tooltip_text(widget);
      EXPECT_STREQ(tooltip, c.name);
      g_free(tooltip);
    }
  }
  for (const char* text : {"Gloamer", "Location", "Sunset", "Alert Before Sunset",
                           "Minutes before: ", "Alarm is off"}) {
    EXPECT_NE(app.find(text), nullptr) << text;
  }

  // The message label has to carry its text as the accessible name and the notification role,
  // which is how assistive technology learns of it.
  s.showSnack("Sunset: 19:45");
  AtkObject* message = gtk_widget_get_accessible(s.snackArea()->label());
  EXPECT_STREQ(atk_object_get_name(message), "Sunset: 19:45");
  EXPECT_EQ(atk_object_get_role(message), ATK_ROLE_NOTIFICATION);
}

}  // namespace
}  // namespace gloamer
