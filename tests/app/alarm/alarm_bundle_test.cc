// The built program end to end: a user types a sunset time seconds ahead on
// the program's clock and 0 minutes, switches the alarm on, and the
// notification server shows the sunset alert when that minute comes.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/alarm/alarm_desktop.h"

namespace gloamer {
namespace {

using testing::AlarmDesktop;
using testing::AlarmMoment;
using testing::clockText;
using testing::requiredEnv;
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
  // A display of the test program's own: typed keys must reach this window
  // and no other test's, whatever runs beside it; a real window manager, as
  // on a desktop.
  AlarmDesktop& desktop = AlarmDesktop::shared();

  // The minute comes once the user has had time to arm the alarm, so that
  // typing never makes it pass before.
  const AlarmMoment moment = desktop.momentIn(AlarmDesktop::kArming);
  const std::string sunset = clockText(moment.movedUs);
  const auto app = desktop.armed(sunset, 0, {moment.offsetUs});
  ASSERT_LT(g_get_real_time(), moment.realUs()) << "setting the alarm took past its minute";

  const std::string body =
      std::string("body: 'The sun sets at ") + sunset + ". Time to get ready!'";
  std::string entry;
  waitUntil(
      [&] {
        entry = entryWith(readFile(dunstLog), "summary: 'Sunset in 0 min'", body);
        return !entry.empty();
      },
      moment.untilPast(std::chrono::seconds(10)));
  const int64_t shown = g_get_real_time();
  ASSERT_FALSE(entry.empty()) << "no alert for " << sunset << " in:\n"
                              << readFile(dunstLog) << "\nthe app said:\n"
                              << app->err();
  EXPECT_NE(entry.find("appname: 'gloamer'"), std::string::npos) << entry;
  EXPECT_NE(entry.find("urgency: CRITICAL"), std::string::npos) << entry;
  EXPECT_NE(entry.find("timeout: 0"), std::string::npos) << entry;
  EXPECT_TRUE(testing::cameInTheSecondAfter(shown, moment.realUs()));
  EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace gloamer
