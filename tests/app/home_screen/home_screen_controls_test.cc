#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/home_screen/home_screen_widgets.h"
#include "app/ui/snack_area.h"
#include "tests/support/gui_harness.h"
#include "tests/support/input.h"

namespace gloamer {
namespace {

using testing::AppWindow;
using testing::pressKey;
using testing::pumpUntil;
using testing::typeText;

constexpr const char* kInvalid = "Invalid Minute Value";

// The rules each edit of a field goes through, one edit at a time and read
// from the state at once. The edits go in through GTK's own dispatch; that a
// person's clicks, typing and Tab reach the fields and give the same results
// is shown with real input in tests/app/real_input_test.cc.
class HomeScreenControls : public ::testing::Test {
 protected:
  AppWindow app;
  HomeScreenState& s = app.state();
  GtkWidget* minutes() const { return app.find("Minutes before"); }
  size_t messageCount() const {
    const SnackArea& area = *s.snackArea();
    return (area.current().empty() ? 0 : 1) + area.queued();
  }
  void focusMinutesAtEnd() {
    gtk_widget_grab_focus(minutes());
    gtk_editable_set_position(GTK_EDITABLE(minutes()), -1);
  }
};

TEST_F(HomeScreenControls, EachDigitEditIsAcceptedAsItComes) {
  s.minutesController->setText("");
  focusMinutesAtEnd();
  typeText(minutes(), "4");
  EXPECT_EQ(s.minutesController->text(), "4");
  EXPECT_EQ(s.minutesBefore, 4);
  typeText(minutes(), "5");
  EXPECT_EQ(s.minutesController->text(), "45");
  EXPECT_EQ(s.minutesBefore, 45);
  EXPECT_EQ(messageCount(), 0U);
}

TEST_F(HomeScreenControls, DeletingToEmptyKeepsTheLastAcceptedValue) {
  focusMinutesAtEnd();
  pressKey(minutes(), GDK_KEY_BackSpace);
  EXPECT_EQ(s.minutesController->text(), "3");
  EXPECT_EQ(s.minutesBefore, 3);
  EXPECT_EQ(messageCount(), 0U);
  pressKey(minutes(), GDK_KEY_BackSpace);
  EXPECT_EQ(s.minutesController->text(), "");
  EXPECT_EQ(s.minutesBefore, 3);
  EXPECT_EQ(s.snackArea()->current(), kInvalid);
  EXPECT_EQ(messageCount(), 1U);
}

TEST_F(HomeScreenControls, EachRejectedEditShowsOneMessage) {
  s.minutesController->setText("");
  focusMinutesAtEnd();
  typeText(minutes(), "-5");
  EXPECT_EQ(s.minutesController->text(), "-5");
  EXPECT_EQ(s.minutesBefore, 30);
  EXPECT_EQ(s.snackArea()->current(), kInvalid);
  EXPECT_EQ(messageCount(), 2U);
}

// One edit each (as a paste or assistive technology makes it): the handler
// sees the whole text at once.
TEST_F(HomeScreenControls, MinutesEditsFollowTheWholeNumberRule) {
  struct Case {
    const char* text;
    int64_t minutesAfter;
    bool rejected;
  };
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

  s.setState([&] { s.isFetching = true; });
  s.flushBuild();
  EXPECT_FALSE(gtk_widget_is_sensitive(fetch));
  ASSERT_NE(button.progress(), nullptr);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(fetch)), button.progress());
  EXPECT_TRUE(gtk_widget_get_mapped(button.progress()));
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
  EXPECT_FALSE(gtk_widget_get_mapped(button.progress()));
}

TEST_F(HomeScreenControls, SubtitleFollowsTheSwitchAfterARebuild) {
  SwitchRow& row = *s.widgets->alarm;
  EXPECT_EQ(row.subtitle(), "Alarm is off");

  s.setState([&] {
    s.alarmEnabled = true;
    s.sunsetController->setText("19:45");
  });
  s.flushBuild();
  EXPECT_TRUE(row.value());
  EXPECT_EQ(row.subtitle(), "Will alert 30 min before sunset. (" + s.alarmDisplayTime() + ")");

  // An accepted minutes edit shows only with the next rebuild.
  const std::string shown = row.subtitle();
  focusMinutesAtEnd();
  typeText(minutes(), "5");
  EXPECT_EQ(s.minutesBefore, 305);
  EXPECT_EQ(row.subtitle(), shown);
  s.setState([] {});
  s.flushBuild();
  EXPECT_EQ(row.subtitle(), "Will alert 305 min before sunset. (" + s.alarmDisplayTime() + ")");

  s.setState([&] { s.alarmEnabled = false; });
  s.flushBuild();
  EXPECT_FALSE(row.value());
  EXPECT_EQ(row.subtitle(), "Alarm is off");
}

TEST_F(HomeScreenControls, OnlyUserEditsOfPositionAndSunsetStartASave) {
  const struct {
    const char* name;
    TextHolder* holder;
  } fields[] = {{"Latitude", s.latController.get()},
                {"Longitude", s.lngController.get()},
                {"Sunset time (HH:MM)", s.sunsetController.get()}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    int saves = 0;
    f.holder->onUserEdit([&](const std::string& text) {
      ++saves;
      s.onLocationOrSunsetChanged(text);
    });
    f.holder->setText("52.5");
    EXPECT_EQ(saves, 0);
    GtkWidget* entry = app.find(f.name);
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(entry)), std::string("52.5"));
    gtk_widget_grab_focus(entry);
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    typeText(entry, "12");
    EXPECT_EQ(saves, 2);
    testing::insertText(entry, "3");
    EXPECT_EQ(f.holder->text(), "52.5123");
    EXPECT_EQ(saves, 3);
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
      gchar* tooltip = gtk_widget_get_tooltip_text(widget);
      EXPECT_STREQ(tooltip, c.name);
      g_free(tooltip);
    }
  }
  for (const char* text : {"Gloamer", "Location", "Sunset", "Alert Before Sunset",
                           "Minutes before: ", "Alarm is off"}) {
    EXPECT_NE(app.find(text), nullptr) << text;
  }

  s.showSnack("Sunset: 19:45");
  AtkObject* message = gtk_widget_get_accessible(s.snackArea()->label());
  EXPECT_STREQ(atk_object_get_name(message), "Sunset: 19:45");
  EXPECT_EQ(atk_object_get_role(message), ATK_ROLE_NOTIFICATION);
}

}  // namespace
}  // namespace gloamer
