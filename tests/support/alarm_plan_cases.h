#pragma once

// The cases of the alarm plan, each with the instant it must give and the
// clock text of its confirmation: the plan's own test and the screen's
// scheduling through it read the same table.

#include <cstdint>

#include "tests/support/local_zone.h"

namespace gloamer::testing {

struct PlanCase {
  const char* what;
  const char* zone;
  int64_t now;
  const char* sunset;
  int64_t minutesBefore;
  int64_t alarm;  // expected instant
  bool wasInPast;
  const char* shown;  // HH:MM of the confirmation
};

// Berlin in June is UTC+2.
inline const int64_t kNoonBerlin = utcUs(2027, 6, 15, 10, 0);

inline const PlanCase kPlanCases[] = {
    {"alarm later today", "Europe/Berlin", kNoonBerlin, "18:40", 30, utcUs(2027, 6, 15, 16, 10),
     false, "18:10"},
    // The delay runs from the exact instant of now, to the microsecond.
    {"now between two seconds", "Europe/Berlin", kNoonBerlin + 12'345, "18:40", 30,
     utcUs(2027, 6, 15, 16, 10), false, "18:10"},
    {"sunset ahead, alarm past", "Europe/Berlin", utcUs(2027, 6, 15, 16, 20), "18:40", 30,
     utcUs(2027, 6, 16, 16, 10), true, "18:10"},
    {"sunset past: tomorrow's", "Europe/Berlin", utcUs(2027, 6, 15, 17, 0), "18:40", 30,
     utcUs(2027, 6, 16, 16, 10), false, "18:10"},
    {"just after midnight", "Europe/Berlin", kNoonBerlin, "00:10", 30, utcUs(2027, 6, 15, 21, 40),
     false, "23:40"},
    {"minute 75 carries", "Europe/Berlin", kNoonBerlin, "18:75", 30, utcUs(2027, 6, 15, 16, 45),
     false, "18:45"},
    {"hour 24 is the end of today", "Europe/Berlin", kNoonBerlin, "24:00", 30,
     utcUs(2027, 6, 15, 21, 30), false, "23:30"},
    {"hour 25 is tomorrow 01:00", "Europe/Berlin", kNoonBerlin, "25:00", 30,
     utcUs(2027, 6, 15, 22, 30), false, "00:30"},
    {"negative hour counts back a day", "Europe/Berlin", kNoonBerlin, "-1:30", 30,
     utcUs(2027, 6, 15, 21, 0), false, "23:00"},
    {"offset 0 is sunset itself", "Europe/Berlin", kNoonBerlin, "18:40", 0,
     utcUs(2027, 6, 15, 16, 40), false, "18:40"},
    // An offset of days moves the alarm on by whole days to the first moment
    // not yet gone.
    {"offset over a day", "Europe/Berlin", kNoonBerlin, "18:40", 3000, utcUs(2027, 6, 15, 14, 40),
     true, "16:40"},
    {"offset of two days less a minute", "Europe/Berlin", kNoonBerlin, "13:30", 2879,
     utcUs(2027, 6, 15, 11, 31), true, "13:31"},
    {"offset of a week less", "Europe/Berlin", kNoonBerlin, "18:40", 10'000,
     utcUs(2027, 6, 15, 18, 0), true, "20:00"},
    {"negative offset is after sunset", "Europe/Berlin", kNoonBerlin, "18:40", -30,
     utcUs(2027, 6, 15, 17, 10), false, "19:10"},
    {"sunset now is not past", "Europe/Berlin", utcUs(2027, 6, 15, 16, 40), "18:40", 0,
     utcUs(2027, 6, 15, 16, 40), false, "18:40"},
    // The evening before clocks go forward: the fixed shift lands an hour
    // later on the clock.
    {"the day before summer time", "Europe/Berlin", utcUs(2027, 3, 27, 18, 0), "18:40", 30,
     utcUs(2027, 3, 28, 17, 10), false, "19:10"},
    // ...and the evening before they go back, an hour earlier.
    {"the day before winter time", "Europe/Berlin", utcUs(2027, 10, 30, 17, 0), "18:40", 30,
     utcUs(2027, 10, 31, 16, 10), false, "17:10"},
    {"another zone", "America/New_York", utcUs(2027, 6, 15, 16, 0), "18:40", 30,
     utcUs(2027, 6, 15, 22, 10), false, "18:10"},
};

}  // namespace gloamer::testing
