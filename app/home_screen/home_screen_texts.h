#pragma once

// What the screen says as it starts, each text written once here: the screen
// shows them, and the text warm-up loads the characters they are made of.

namespace gloamer::texts {

inline constexpr const char* kAppBar = "Gloamer";
inline constexpr const char* kLocation = "Location";
inline constexpr const char* kLatitude = "Latitude";
inline constexpr const char* kLongitude = "Longitude";
inline constexpr const char* kGetLocation = "Get GPS location";
inline constexpr const char* kSunset = "Sunset";
inline constexpr const char* kSunsetTime = "Sunset time (HH:MM)";
inline constexpr const char* kFetchSunset = "Fetch sunset from Open-Meteo";
inline constexpr const char* kFetchingSunset = "Fetching sunset";
inline constexpr const char* kAlertBefore = "Alert Before Sunset";
inline constexpr const char* kMinutesBefore = "Minutes before: ";
inline constexpr const char* kMinutesField = "Minutes before";
inline constexpr const char* kEnable = "Enable Gloamer";
inline constexpr const char* kAlarmOff = "Alarm is off";
// The subtitle while the alarm is on: kWillAlert, the minutes, kBeforeSunset,
// the alert time (HH:MM or an em dash) and kClosing.
inline constexpr const char* kWillAlert = "Will alert ";
inline constexpr const char* kBeforeSunset = " min before sunset. (";
inline constexpr const char* kClosing = ")";
// What the fields and the subtitle's numbers are written with.
inline constexpr const char* kNumbers = "0123456789.:-\u2014";

inline constexpr const char* kAll[] = {
    kAppBar,     kLocation,    kLatitude,       kLongitude,    kGetLocation,   kSunset,
    kSunsetTime, kFetchSunset, kFetchingSunset, kAlertBefore,  kMinutesBefore, kMinutesField,
    kEnable,     kAlarmOff,    kWillAlert,      kBeforeSunset, kClosing,       kNumbers,
};

}  // namespace gloamer::texts
