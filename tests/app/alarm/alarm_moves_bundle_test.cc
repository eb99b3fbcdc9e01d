// The built program with its alarm on, changed as its users change it: the
// minutes typed anew, a lookup that brings today's sunset on the clock of a
// place in another time zone, settings that cannot be saved. The alert comes
// when the window says.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/app/alarm/alarm_desktop.h"
#include "tests/support/https_server.h"

namespace gloamer {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using testing::AlarmDesktop;
using testing::AlarmMoment;
using testing::bodyFor;
using testing::cameInTheSecondAfter;
using testing::clockText;
using testing::HttpResponse;
using testing::HttpsServer;
using testing::SeenCall;
using testing::waitUntil;

constexpr int64_t kMinuteUs = 60'000'000;

std::string format(int64_t instantUs, GTimeZone* zone, const char* pattern) {
  g_autoptr(GDateTime) utc = g_date_time_new_from_unix_utc(instantUs / 1'000'000);
  g_autoptr(GDateTime) there = g_date_time_to_timezone(utc, zone);
  g_autofree gchar* text = g_date_time_format(there, pattern);
  return text;
}

std::optional<int64_t> storedMinutes(const fs::path& file) {
  std::ifstream in(file);
  const auto json = nlohmann::json::parse(in, nullptr, false);
  const auto found = json.is_object() ? json.find("gloamer.minutes_before") : json.end();
  if (found == json.end() || !found->is_number_integer()) {
    return std::nullopt;
  }
  return found->get<int64_t>();
}

// All at once on one desktop, each in a window of its own: the minutes
// typed anew move an alarm two minutes earlier and are saved; a lookup moves
// one set hours ahead to a sunset minutes ahead, read on the computer's
// clock; with a data home that cannot be made, the alarm is armed all the
// same and the window tells of the failed saves once.
TEST(AlarmBundle, TheAlarmFollowsTheMinutesALookupAndNoFile) {
  AlarmDesktop& desktop = AlarmDesktop::shared();
  HttpsServer& server = desktop.forecastServer();

  // The minute all alerts are due, far enough ahead for all the typing: three
  // apps armed, two of them changed, one watched and one looked up.
  const AlarmMoment moment = desktop.momentIn(3 * AlarmDesktop::kArming + seconds(20));
  const int64_t due = moment.movedUs;

  // Armed 1 minute before a sunset 3 minutes after that minute; then 3.
  const std::string sunset = clockText(due + 3 * kMinuteUs);
  const auto typed = desktop.armed(sunset, 1, {moment.offsetUs});
  const fs::path settings = desktop.settingsFileOf(*typed);
  ASSERT_EQ(storedMinutes(settings), 1);
  desktop.changeMinutes(*typed, 3);
  EXPECT_TRUE(waitUntil([&] { return storedMinutes(settings) == 3; }, seconds(5)))
      << "the new minutes were not saved";

  // Below a regular file no data home can be made: every save fails.
  const testing::ScratchDir blocked;
  const fs::path notADirectory = blocked.path() / "file";
  std::ofstream(notADirectory) << "x";
  const std::string unsavedSunset = clockText(due + kMinuteUs);
  const auto unsaved = desktop.armed(
      unsavedSunset, 1, {moment.offsetUs, {{"XDG_DATA_HOME", (notADirectory / "data").string()}}});
  desktop.changeMinutes(*unsaved, 1);
  desktop.watch(*unsaved, seconds(5));
  const std::vector<std::string>& told = desktop.messagesOf(*unsaved);
  EXPECT_EQ(std::count_if(told.begin(), told.end(),
                          [](const std::string& m) {
                            return m.rfind("Error saving preferences to disk: ", 0) == 0;
                          }),
            1)
      << ::testing::PrintToString(told);

  // The computer keeps New York's clock; the position is Tokyo's, whose
  // clock the service answers on. Armed for three hours ahead, then looked up.
  g_autoptr(GTimeZone) newYork = g_time_zone_new_identifier("America/New_York");
  g_autoptr(GTimeZone) tokyo = g_time_zone_new_identifier("Asia/Tokyo");
  ASSERT_NE(newYork, nullptr);
  ASSERT_NE(tokyo, nullptr);
  const int64_t looked = due + 2 * kMinuteUs;
  server.reply(HttpResponse{200,
                            {{"Content-Type", "application/json"}},
                            R"({"utc_offset_seconds":32400,"daily":{"sunset":[")" +
                                format(looked, tokyo, "%Y-%m-%dT%H:%M") + R"("]}})"});
  const std::string later =
      format(g_get_real_time() + moment.offsetUs + 180 * kMinuteUs, newYork, "%H:%M");
  const auto fetched = desktop.armed(later, 2, {moment.offsetUs, {{"TZ", "America/New_York"}}});
  const std::string onTheComputersClock = format(looked, newYork, "%H:%M");
  // The server answers from this process's main loop, which the wait for
  // the user's steps runs.
  const std::string said = desktop.fetchSunset(*fetched, "35.68", "139.69");
  EXPECT_EQ(said, "Sunset: " + onTheComputersClock);
  ASSERT_LT(g_get_real_time(), moment.realUs()) << "setting the alarms took past their minute";

  SeenCall moved;
  SeenCall followed;
  SeenCall armedAnyway;
  waitUntil(
      [&] {
        const bool came[] = {
            desktop.lookFor(moved, typed->pid(), bodyFor(sunset)),
            desktop.lookFor(followed, fetched->pid(), bodyFor(onTheComputersClock)),
            desktop.lookFor(armedAnyway, unsaved->pid(), bodyFor(unsavedSunset))};
        return std::all_of(std::begin(came), std::end(came), [](bool c) { return c; });
      },
      moment.untilPast(seconds(10)));
  ASSERT_TRUE(moved.seen()) << "no alert at the minutes typed anew:\n"
                            << desktop.notifyCalls() << typed->err();
  ASSERT_TRUE(followed.seen()) << "no alert for the sunset looked up:\n"
                               << desktop.notifyCalls() << fetched->err();
  ASSERT_TRUE(armedAnyway.seen()) << "no alert from the alarm whose settings were not saved:\n"
                                  << desktop.notifyCalls() << unsaved->err();
  EXPECT_NE(moved.call.find("string \"Sunset in 3 min\""), std::string::npos) << moved.call;
  EXPECT_NE(followed.call.find("string \"Sunset in 2 min\""), std::string::npos) << followed.call;
  // Each came at its minute, before the sunset it announces: neither at the
  // old one (two minutes later, and three hours).
  for (const SeenCall* call : {&moved, &followed, &armedAnyway}) {
    EXPECT_TRUE(cameInTheSecondAfter(call->atUs, moment.realUs()));
  }
  EXPECT_TRUE(typed->running() && fetched->running() && unsaved->running());
}

}  // namespace
}  // namespace gloamer
