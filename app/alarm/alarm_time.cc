/*
 * Turns a sunset text such as "20:45" and an offset in minutes into the instant an alarm fires,
 * and instants back into clock text. alarmSetting is the main path: it trims the text, has
 * readClockPieces split it, and passes the pieces to planAlarm, which puts the sunset on a local
 * date and moves the alarm on until it is no longer behind now. The checked helpers turn overflow
 * into AlarmTimeError. Nothing is kept between calls: now is always an argument.
 */
#include "app/alarm/alarm_time.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "app/text/number_text.h"

namespace gloamer {

namespace {

constexpr int64_t kSecondUs = 1'000'000;
constexpr int64_t kMinuteUs = 60 * kSecondUs;
constexpr int64_t kMinutesPerDay = 1440;

// Division in C++ truncates toward zero, so an inexact quotient of mixed signs is lowered by one:
// -5 / 1440 is 0, but this gives -1.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}
// For a positive divisor only, which is all this file needs.
int64_t floorMod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

int64_t checkedAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) {
    throw AlarmTimeError("the alarm time is out of range");
  }
  return r;
}

int64_t checkedSub(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) {
    throw AlarmTimeError("the alarm time is out of range");
  }
  return r;
}

int64_t checkedMul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) {
    throw AlarmTimeError("the alarm time is out of range");
  }
  return r;
}

std::tm localParts(int64_t instantUs) {
  // Floored, so that an instant 1 us before the epoch falls in second -1 and not in second 0.
  const auto seconds = static_cast<time_t>(floorDiv(instantUs, kSecondUs));
  std::tm parts{};
  if (localtime_r(&seconds, &parts) == nullptr) {
    throw AlarmTimeError("the instant has no local time");
  }
  return parts;
}

// Appending rather than `"0" + std::to_string(...)`: g++ 12 at -O3 warns
// falsely (-Wrestrict) on prepending to a temporary string.
std::string twoDigits(int64_t value) {
  std::string text = value < 10 ? "0" : "";
  text += std::to_string(value);
  return text;
}

}  // namespace

std::optional<ClockPieces> readClockPieces(std::string_view trimmed) {
  const size_t first = trimmed.find(':');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view hourText = trimmed.substr(0, first);
  std::string_view minuteText = trimmed.substr(first + 1);
  // Without a second ":" find gives npos and substr keeps the whole rest; "20:45:30" leaves "45".
  minuteText = minuteText.substr(0, minuteText.find(':'));
  const auto hour = readWholeNumber(hourText);
  const auto minute = readWholeNumber(minuteText);
  if (!hour || !minute) {
    throw AlarmTimeError("the sunset time \"" + std::string(trimmed) +
                         "\" is not of the form HH:MM");
  }
  return ClockPieces{*hour, *minute};
}

int64_t localTimeOnDateOf(int64_t nowUs, ClockPieces time) {
  // Carry whole days into the day of the month ourselves, so that no piece
  // has to fit the int fields of struct tm; mktime carries the rest.
  const int64_t totalMinutes = checkedAdd(checkedMul(time.hour, 60), time.minute);
  // Pieces of 0 and -5 give -5 minutes: day -1 and minute 1435, which is 23:55 on the day before.
  const int64_t days = floorDiv(totalMinutes, kMinutesPerDay);
  const int64_t minuteOfDay = floorMod(totalMinutes, kMinutesPerDay);
  std::tm parts = localParts(nowUs);
  const int64_t day = static_cast<int64_t>(parts.tm_mday) + days;
  if (day < INT_MIN || day > INT_MAX) {
    throw AlarmTimeError("the sunset date is out of range");
  }
  parts.tm_mday = static_cast<int>(day);
  parts.tm_hour = static_cast<int>(minuteOfDay / 60);
  parts.tm_min = static_cast<int>(minuteOfDay % 60);
  parts.tm_sec = 0;
  // Lets mktime work out daylight saving for the target date; the flag copied from now may be
  // wrong there and shift the result by an hour.
  parts.tm_isdst = -1;
  // -1 is also the valid second before the epoch, so only errno tells failure apart, and it must
  // be cleared first.
  errno = 0;
  const time_t seconds = std::mktime(&parts);
  if (seconds == static_cast<time_t>(-1) && errno != 0) {
    throw AlarmTimeError("the sunset date is out of range");
  }
  return checkedMul(static_cast<int64_t>(seconds), kSecondUs);
}

AlarmPlan planAlarm(int64_t nowUs, ClockPieces sunset, int64_t minutesBefore) {
  int64_t sunsetUs = localTimeOnDateOf(nowUs, sunset);
  if (sunsetUs < nowUs) {
    sunsetUs = checkedAdd(sunsetUs, kOneDayUs);
  }
  int64_t alarmUs = checkedAdd(sunsetUs, -checkedMul(minutesBefore, kMinuteUs));
  // Taken before the move, and about the alarm only: a sunset moved to tomorrow above does not set
  // it.
  const bool wasInPast = alarmUs < nowUs;
  if (wasInPast) {
    alarmUs = checkedAdd(alarmUs, kOneDayUs);
  }
  // An offset of a day or more still leaves it behind: on by whole days, so
  // that the confirmation names the moment it fires.
  if (alarmUs < nowUs) {
    // Rounded up to whole days. With the sunset 1 h ahead and an offset of 2880 minutes, the alarm
    // is 47 h behind, then 23 h after the first move; one more day puts it 1 h ahead.
    const int64_t behind = checkedSub(nowUs, alarmUs);
    const int64_t days = behind / kOneDayUs + (behind % kOneDayUs != 0 ? 1 : 0);
    alarmUs = checkedAdd(alarmUs, checkedMul(days, kOneDayUs));
  }
  return {alarmUs, checkedAdd(alarmUs, -nowUs), wasInPast};
}

std::optional<AlarmSetting> alarmSetting(std::string_view fieldText, int64_t minutesBefore,
                                         int64_t nowUs) {
  const std::string_view trimmed = trimWhiteSpace(fieldText);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  const std::optional<ClockPieces> sunset = readClockPieces(trimmed);
  if (!sunset) {
    return std::nullopt;
  }
  return AlarmSetting{std::string(trimmed), minutesBefore, *sunset,
                      planAlarm(nowUs, *sunset, minutesBefore)};
}

bool wakesAfterItsSunset(int64_t nowUs, int64_t alarmUs, int64_t minutesBefore) {
  int64_t offset = 0;
  int64_t sunset = 0;
  if (__builtin_mul_overflow(minutesBefore, kMinuteUs, &offset) ||
      __builtin_add_overflow(alarmUs, offset, &sunset)) {
    // Beyond any clock: a sunset that far ahead is never late.
    sunset = minutesBefore < 0 ? alarmUs : INT64_MAX;
  }
  int64_t deadline = 0;
  // For an alarm 30 minutes before sunset the deadline is 31 minutes after alarmUs. A deadline too
  // large to represent cannot have passed.
  if (__builtin_add_overflow(std::max(alarmUs, sunset), kLateAlarmGraceUs, &deadline)) {
    return false;
  }
  return nowUs > deadline;
}

std::string localClockText(int64_t instantUs) {
  const std::tm parts = localParts(instantUs);
  return twoDigits(parts.tm_hour) + ":" + twoDigits(parts.tm_min);
}

// Uses alarmSetting only to learn whether there is an alarm and to get the pieces; its plan is
// ignored. 00:10 less 30 minutes is -20, which wraps to 1420 and shows as 23:40.
std::string alarmDisplayTime(std::string_view sunsetText, int64_t minutesBefore, int64_t nowUs) {
  static const std::string kDash = "\u2014";
  std::optional<AlarmSetting> alarm;
  try {
    alarm = alarmSetting(sunsetText, minutesBefore, nowUs);
  } catch (const AlarmTimeError&) {
    return kDash;
  }
  if (!alarm) {
    return kDash;
  }
  // Reduced piece by piece, so that no size of the pieces or the offset overflows.
  const int64_t t = floorMod(floorMod(alarm->sunset.hour, kMinutesPerDay) * 60 +
                                 floorMod(alarm->sunset.minute, kMinutesPerDay) -
                                 floorMod(minutesBefore, kMinutesPerDay),
                             kMinutesPerDay);
  return twoDigits(t / 60) + ":" + twoDigits(t % 60);
}

}  // namespace gloamer
