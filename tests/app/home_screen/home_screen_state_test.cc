/*
 * Checks the home screen's state through a running app window: the values it starts with, the
 * order in which messages show, and which text changes reach an edit handler. Each test builds its
 * own AppWindow and takes the state from it. Conditions that come true only later are awaited with
 * pumpUntil, whose result is asserted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "app/alarm/sunset_alarm.h"
#include "app/ui/snack_area.h"
#include "tests/support/gui_harness.h"

namespace gloamer {
namespace {

using testing::AppWindow;
using testing::pumpUntil;

TEST(HomeScreenState, FirstFrameShowsTheDefaults) {
  AppWindow app;
  HomeScreenState& s = app.state();
  EXPECT_EQ(s.latController->text(), "");
  EXPECT_EQ(s.lngController->text(), "");
  EXPECT_EQ(s.sunsetController->text(), "");
  EXPECT_EQ(s.minutesController->text(), "30");
  EXPECT_EQ(s.alarm().state(), SunsetAlarm::State::Off);
  EXPECT_EQ(s.minutesBefore, 30);
  EXPECT_FALSE(s.isFetching);
  EXPECT_EQ(s.alarm().timer(), nullptr);
  ASSERT_NE(app.find("Enable Gloamer"), nullptr);
  EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(app.find("Enable Gloamer"))));
}

TEST(HomeScreenState, SnacksShowOneAfterAnotherInCallOrder) {
  AppWindow app;
  HomeScreenState& s = app.state();
  SnackArea& snacks = *s.snackArea();
  constexpr guint kShortMs = 300;
  snacks.setDisplayMs(kShortMs);
  // Taken before the first message, so the time measured at "second" covers the whole display of
  // "first".
  const auto start = std::chrono::steady_clock::now();
  s.showSnack("first");
  s.showSnack("second");
  s.showSnack("third");
  EXPECT_EQ(snacks.current(), "first");
  // The message on show is not counted: three calls leave one current and two queued.
  EXPECT_EQ(snacks.queued(), 2U);
  // Each one stays for its display time, then the next comes.
  const auto wait = std::chrono::milliseconds(kShortMs + 2000);
  EXPECT_TRUE(pumpUntil([&] { return snacks.current() == "second"; }, wait));
  // Only a lower bound, 300 ms; a slow machine may take longer, up to the wait's 2300 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kShortMs));
  EXPECT_TRUE(pumpUntil([&] { return snacks.current() == "third"; }, wait));
  EXPECT_TRUE(pumpUntil([&] { return snacks.current().empty(); }, wait));
}

TEST(HomeScreenState, ReplacingTextFromCodeRunsNoHandlerButTypingDoes) {
  AppWindow app;
  HomeScreenState& s = app.state();
  std::vector<std::string> edits;
  s.minutesController->onUserEdit([&](const std::string& text) { edits.push_back(text); });
  s.minutesController->setText("45");
  GtkWidget* entry = app.find("Minutes before");
  ASSERT_NE(entry, nullptr);
  // Replacing the whole text is a deletion and an insertion: one edit.
  gtk_entry_set_text(GTK_ENTRY(entry), "50");
  EXPECT_TRUE(pumpUntil([&] { return !edits.empty(); }));
  // Comparing the whole list also rules out a "45" from setText and an empty text from the
  // deletion.
  EXPECT_EQ(edits, std::vector<std::string>({"50"}));
}

}  // namespace
}  // namespace gloamer
