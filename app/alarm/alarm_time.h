#pragma once

// Alarm arithmetic on the sunset text: pure, no toolkit. Instants are
// microseconds since the epoch on the system's real-time clock, viewed in the
// process's local time zone (TZ).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gloamer {

// "Tomorrow" is always this much elapsed time, never a calendar day, so an
// alarm that crosses a daylight-saving change moves by an hour on the clock.
inline constexpr int64_t kOneDayUs = 86'400'000'000;

// The alarm time cannot be computed from the sunset text: a piece that is no
// whole number, or a date too far out to be represented.
class AlarmTimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClockPieces {
  int64_t hour;
  int64_t minute;
};

// The first two ":"-separated pieces of a trimmed sunset text, read by the
// whole-number rule; later pieces (seconds) are ignored. No value when there
// are fewer than two pieces; AlarmTimeError when either is no whole number.
std::optional<ClockPieces> readClockPieces(std::string_view trimmed);

// The local instant on the date of `nowUs` at hour:minute:00; values out of
// range carry over into the next or previous hour and day. Throws
// AlarmTimeError when the date cannot be represented.
int64_t localTimeOnDateOf(int64_t nowUs, ClockPieces time);

struct AlarmPlan {
  int64_t alarmUs;
  int64_t delayUs;  // alarm time minus now
  // The alarm time minus the offset had already passed and was moved a day on.
  bool wasInPast;
};

// Sunset today (tomorrow when already past) minus the offset, moved a day on
// once more when that is still before now, and then by as many more whole
// days as an offset of days needs to bring it to now or later: an alarm is
// never armed for a moment already gone. Throws AlarmTimeError on overflow.
AlarmPlan planAlarm(int64_t nowUs, ClockPieces sunset, int64_t minutesBefore);

// What one arming is set with, and the moment it fires.
struct AlarmSetting {
  std::string sunsetText;  // the field's text, trimmed: the alert's body names it
  int64_t minutesBefore;   // the alert's title names them
  ClockPieces sunset;
  AlarmPlan plan;
};

// The alarm the sunset field's text and the offset give at nowUs. No value
// when the trimmed text is empty or has no ":"; AlarmTimeError when a piece
// is no whole number or the time cannot be represented.
std::optional<AlarmSetting> alarmSetting(std::string_view fieldText, int64_t minutesBefore,
                                         int64_t nowUs);

// How long past the sunset it announces an alarm may still go off. One that
// wakes later (a suspended machine, a stopped process: the timer fires at
// once on resume, however late) would announce a sunset that is over.
inline constexpr int64_t kLateAlarmGraceUs = 60'000'000;

// Whether an alarm armed for alarmUs with minutesBefore wakes at nowUs more
// than the grace after the sunset it announces: alarmUs plus the offset, or
// the alarm time itself for an alarm set to go off after its sunset.
bool wakesAfterItsSunset(int64_t nowUs, int64_t alarmUs, int64_t minutesBefore);

// "HH:MM" of an instant in local time.
std::string localClockText(int64_t instantUs);

// The alert time shown under the switch while no alarm is pending:
// minutes-of-day arithmetic only, or an em dash when the text and the offset
// give no alarm at nowUs (alarmSetting gives none or fails).
std::string alarmDisplayTime(std::string_view sunsetText, int64_t minutesBefore, int64_t nowUs);

}  // namespace gloamer
