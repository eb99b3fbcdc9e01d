// The built program end to end: a user types a sunset time a minute ahead
// and 0 minutes, switches the alarm on, and the notification server shows
// the sunset alert when that minute comes.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/bundle_harness.h"

namespace gloamer {
namespace {

using testing::Launched;
using testing::PrivateXServer;
using testing::requiredEnv;
using testing::ScratchDir;
using testing::waitUntil;

std::string readFile(const std::string& path) {
  gchar* contents = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, nullptr, nullptr)) {
    return {};
  }
  std::string text = contents;
  g_free(contents);
  return text;
}

// The entry of dunst -print's log that holds both lines, or "".
std::string entryWith(const std::string& log, const std::string& summary, const std::string& body) {
  size_t start = 0;
  while ((start = log.find("{\n", start)) != std::string::npos) {
    const size_t end = log.find("\n}", start);
    const std::string entry = log.substr(start, end == std::string::npos ? end : end - start);
    if (entry.find(summary) != std::string::npos && entry.find(body) != std::string::npos) {
      return entry;
    }
    start += 2;
  }
  return {};
}

TEST(AlarmBundle, ATypedSunsetTimeRaisesTheAlertAtThatMinute) {
  const std::string dunstLog = requiredEnv("GLOAMER_TEST_DUNST_LOG");
  const std::string driver = requiredEnv("GLOAMER_SOURCE_ROOT") + "/tests/app/alarm/drive_alarm.py";
  ScratchDir dataHome;
  // A display of its own: typed keys must reach this window and no other
  // test's, whatever runs beside it.
  PrivateXServer display;
  // A real window manager, as on a desktop: the driver clicks and types.
  Launched windowManager({"metacity", "--replace", "--sm-disable", "--no-composite"},
                         {{"DISPLAY", display.display()}});
  // NO_AT_BRIDGE=0: GTK joins the accessibility bus, where the driver finds the widgets.
  Launched app({requiredEnv("GLOAMER_BUNDLE")}, {{"NO_AT_BRIDGE", "0"},
                                                 {"DISPLAY", display.display()},
                                                 {"XDG_DATA_HOME", dataHome.path().string()}});

  // The next whole minute at least 20 s ahead, so that typing never makes it
  // pass before the alarm is armed.
  g_autoptr(GDateTime) now = g_date_time_new_now_local();
  g_autoptr(GDateTime) ahead = g_date_time_add_seconds(now, 20);
  g_autoptr(GDateTime) minute =
      g_date_time_new_local(g_date_time_get_year(ahead), g_date_time_get_month(ahead),
                            g_date_time_get_day_of_month(ahead), g_date_time_get_hour(ahead),
                            g_date_time_get_minute(ahead), 0);
  g_autoptr(GDateTime) soon = g_date_time_add_minutes(minute, 1);
  g_autofree gchar* sunset = g_date_time_format(soon, "%H:%M");

  Launched drive({"/usr/bin/python3", driver, std::to_string(app.pid()), sunset, "0"},
                 {{"DISPLAY", display.display()}});
  ASSERT_TRUE(drive.waitForExit(std::chrono::seconds(60)));
  ASSERT_TRUE(drive.exitedNormally() && drive.exitStatus() == 0) << drive.err();

  const std::string body =
      std::string("body: 'The sun sets at ") + sunset + ". Time to get ready!'";
  std::string entry;
  waitUntil(
      [&] {
        entry = entryWith(readFile(dunstLog), "summary: 'Sunset in 0 min'", body);
        return !entry.empty();
      },
      std::chrono::seconds(150));
  ASSERT_FALSE(entry.empty()) << "no alert for " << sunset << " in:\n"
                              << readFile(dunstLog) << "\nthe app said:\n"
                              << app.err();
  EXPECT_NE(entry.find("appname: 'gloamer'"), std::string::npos) << entry;
  EXPECT_NE(entry.find("urgency: CRITICAL"), std::string::npos) << entry;
  EXPECT_NE(entry.find("timeout: 0"), std::string::npos) << entry;
  g_autoptr(GDateTime) shown = g_date_time_new_now_local();
  EXPECT_GE(g_date_time_difference(shown, soon), 0) << "the alert came before its minute";
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace gloamer
