/*
 * Checks how a sunset text such as 18:40 and an offset in minutes become an alarm. The text is
 * first split into an hour and a minute; the plan then turns those into an alarm time and a delay
 * counted from a given now, while the display text depends on the minutes of the day alone. A last
 * check settles whether a late wake-up still has a sunset to announce. Times are passed in as
 * microseconds, and the zone is set for each test or case.
 */
#include "app/alarm/alarm_time.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/alarm_plan_cases.h"
#include "tests/support/local_zone.h"

namespace gloamer {
namespace {

constexpr int64_t kMinute = 60'000'000;
constexpr int64_t kHour = 60 * kMinute;

using testing::kNoonBerlin;
using testing::kPlanCases;
using testing::LocalZone;
using testing::PlanCase;
using testing::utcUs;

TEST(AlarmPlan, SunsetMinusOffsetWithTheFixedDayShifts) {
  for (const PlanCase& c : kPlanCases) {
    SCOPED_TRACE(c.what);
    LocalZone zone(c.zone);
    const auto pieces = readClockPieces(c.sunset);
    // Stops here on an empty result, since the next line dereferences it.
    ASSERT_TRUE(pieces);
    const AlarmPlan plan = planAlarm(c.now, *pieces, c.minutesBefore);
    // The division drops fractions, so a miss of less than a minute prints as 0 min off.
    EXPECT_EQ(plan.alarmUs, c.alarm) << (plan.alarmUs - c.alarm) / kMinute << " min off";
    EXPECT_EQ(plan.delayUs, c.alarm - c.now);
    EXPECT_EQ(plan.wasInPast, c.wasInPast);
    EXPECT_EQ(localClockText(plan.alarmUs), c.shown);
  }
}

TEST(AlarmPlan, UnrepresentableTimesFailInsteadOfWrapping) {
  LocalZone zone("UTC");
  // INT64_MAX / 60 hours still fit as minutes, 9223372036854775800, and the 59 more pass the
  // limit. Two billion days fit as minutes too, but in microseconds they come to about 1.7e23, far
  // above 9.2e18.
  for (const ClockPieces pieces :
       {ClockPieces{INT64_MAX, 0}, ClockPieces{0, INT64_MIN}, ClockPieces{INT64_MAX / 60, 59},
        ClockPieces{0, INT64_MAX}, ClockPieces{0, 1440LL * 2'000'000'000}}) {
    EXPECT_THROW(planAlarm(kNoonBerlin, pieces, 30), AlarmTimeError)
        << pieces.hour << ":" << pieces.minute;
  }
  EXPECT_THROW(planAlarm(kNoonBerlin, {18, 40}, INT64_MAX / 2), AlarmTimeError);
}

TEST(ClockPieces, SplitAtColonsAndReadWholeNumbers) {
  struct Case {
    const char* text;
    // Empty with malformed false means a text without a colon, which is no error; with malformed
    // true this field is not looked at.
    std::optional<ClockPieces> pieces;
    bool malformed;
  };
  const Case cases[] = {
      {"18:40", ClockPieces{18, 40}, false}, {"18:40:59", ClockPieces{18, 40}, false},
      {"6:5", ClockPieces{6, 5}, false},     {"18 : 40", ClockPieces{18, 40}, false},
      {"1840", std::nullopt, false},         {"18", std::nullopt, false},
      {"ab:10", std::nullopt, true},         {"18:", std::nullopt, true},
      {":40", std::nullopt, true},           {"18:4x", std::nullopt, true},
      {"18.5:40", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.malformed) {
      EXPECT_THROW(readClockPieces(c.text), AlarmTimeError);
      continue;
    }
    const auto pieces = readClockPieces(c.text);
    // Once both sides agree on having a value, the check of pieces below covers c.pieces as well.
    ASSERT_EQ(pieces.has_value(), c.pieces.has_value());
    if (pieces) {
      EXPECT_EQ(pieces->hour, c.pieces->hour);
      EXPECT_EQ(pieces->minute, c.pieces->minute);
    }
  }
}

TEST(AlarmDisplayTime, MinutesOfTheDayOnly) {
  struct Case {
    const char* sunset;
    int64_t minutes;
    const char* shown;
  };
  // Results wrap around 1440 minutes in both directions: 18:40 is minute 1120, less 3000 gives
  // -1880, and two days added make 1000, which is 16:40. For 0:-1000000 the remainder is -640, so
  // 800, or 13:20.
  const Case cases[] = {
      {"18:40", 30, "18:10"},
      {"00:10", 30, "23:40"},
      {"25:00", 30, "00:30"},
      {"6:5", 30, "05:35"},
      {" 18:40 ", 30, "18:10"},
      {"\u00A018 : 40\u3000", 30, "18:10"},
      {"18:40:59", 30, "18:10"},
      {"00:00", 90, "22:30"},
      {"18:40", 3000, "16:40"},
      {"18:40", -30, "19:10"},
      {"18", 30, "\u2014"},
      {"ab:10", 30, "\u2014"},
      {"", 30, "\u2014"},
      {"   ", 30, "\u2014"},
      {"18:", 30, "\u2014"},
      // Far beyond a day, but still a date: the true remainder.
      {"0:-1000000", 0, "13:20"},
      // Numbers that give no date, or an offset beyond any clock: no alarm.
      {"99999999999:00", 30, "\u2014"},
      {"9223372036854775807:0", 0, "\u2014"},
      {"0:-9223372036854775808", 0, "\u2014"},
      {"18:40", INT64_MIN, "\u2014"},
  };
  LocalZone zone("UTC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sunset);
    EXPECT_EQ(alarmDisplayTime(c.sunset, c.minutes, kNoonBerlin), c.shown);
  }
}

TEST(LateAlarm, SilentOnlyMoreThanAMinutePastTheSunsetItAnnounces) {
  constexpr int64_t kAlarm = 1'800'000'000'000'000;
  struct Case {
    const char* what;
    int64_t minutes;
    int64_t wokeAfterAlarm;
    bool late;
  };
  // The limit is the alarm plus the offset plus one minute, with a negative offset counted as 0:
  // an offset of 30 allows 31 minutes, and -10 allows one.
  const Case cases[] = {
      {"on time", 30, 0, false},
      {"late, sunset still ahead", 30, 29 * kMinute, false},
      {"a minute past the sunset", 30, 31 * kMinute, false},
      {"just over a minute past", 30, 31 * kMinute + 1, true},
      {"offset 0", 0, kMinute + 1, true},
      // An alarm after its sunset is late only a minute after its own time.
      {"after the sunset by design", -10, kMinute, false},
      {"after the sunset by design, woken late", -10, kMinute + 1, true},
      {"offset beyond any clock", INT64_MAX, 100 * kHour, false},
      {"negative offset beyond any clock", INT64_MIN, kMinute + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wakesAfterItsSunset(kAlarm + c.wokeAfterAlarm, kAlarm, c.minutes), c.late);
  }
  // Now is one microsecond past the alarm, but alarm plus a minute does not fit in 64 bits, so it
  // counts as not late.
  EXPECT_FALSE(wakesAfterItsSunset(INT64_MAX, INT64_MAX - 1, 0)) << "no deadline past the clock";
}

}  // namespace
}  // namespace gloamer
