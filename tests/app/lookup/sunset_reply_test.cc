/*
 * Follows a sunset reply from its Content-Type header to the time shown. The media type selects a
 * charset, the body is decoded with it, the first sunset and the UTC offset are taken from the
 * JSON, and the time is then moved to the computer's clock. Replies of the wrong form are expected
 * to throw SunsetReplyError, while a time or an offset with an unusable value is expected to throw
 * SunsetApiError.
 */
#include "app/lookup/sunset_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/local_zone.h"

namespace gloamer {
namespace {

TEST(MediaType, ReadsTypeSubtypeAndParametersIgnoringCaseOfNames) {
  // Type and subtype come back in lower case, but the value UTF-8 keeps its case and loses only
  // its quotes. Empty parameters, as between the two semicolons or after the last one, are
  // skipped.
  const auto media = parseMediaType(" Application/JSON ; Charset=\"UTF-8\";; level=1 ;\t");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->type, "application");
  EXPECT_EQ(media->subtype, "json");
  EXPECT_EQ(media->parameter("charset"), "UTF-8");
  EXPECT_EQ(media->parameter("level"), "1");
}

TEST(MediaType, ReadsEscapesInQuotedValuesAndKeepsTheLastOfARepeatedName) {
  // The backslash goes and the quote it protects stays, giving a"b c. Since names ignore case,
  // CHARSET repeats charset and its value wins.
  const auto media = parseMediaType("text/plain;x=\"a\\\"b c\";charset=latin1;CHARSET=us-ascii");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->parameter("x"), "a\"b c");
  EXPECT_EQ(media->parameter("charset"), "us-ascii");
}

TEST(MediaType, RejectsWhatIsNoMediaType) {
  // Blanks are allowed around the whole text and after a semicolon, but not before the slash. A
  // parameter that is present needs both a name and a value, and a quoted value must be closed, so
  // a backslash at the very end fails too.
  for (const char* text :
       {"", " ", "json", "application/", "/json", "application /json", "application/json x",
        "a/b, c/d", "a/b; charset", "a/b; charset=", "a/b; =utf-8", "a/b; c=d e", "a/b; c=\"open",
        "a/b; c=\"x\\", "a/b; c=\"\x01\"", "a@x/b", "a/b;c=é"}) {
    EXPECT_EQ(parseMediaType(text), std::nullopt) << text;
  }
}

// A charset parameter decides first. Without one, application/json means UTF-8 and the other types
// here mean Latin-1. A name that is not recognised, such as utf-16 or an empty one, gives Latin-1
// and not an error.
TEST(ReplyCharset, FollowsTheMediaTypeAndTheCharsetNames) {
  struct Case {
    std::optional<std::string> contentType;
    Charset charset;
  };
  std::vector<Case> cases = {
      {std::nullopt, Charset::Latin1},  // application/octet-stream
      {"application/json", Charset::Utf8},
      {"APPLICATION/Json", Charset::Utf8},
      {"application/json; charset=utf-16", Charset::Latin1},
      {"application/json; charset=\"\"", Charset::Latin1},
      {"application/json; charset=\"US-ASCII\"", Charset::Ascii},
      {"application/json; format=compact", Charset::Utf8},
      {"application/json;", Charset::Utf8},
      {"text/json", Charset::Latin1},
      {"text/plain; charset=utf8", Charset::Latin1},  // not a listed name
  };
  // Quoted, since ":" may not stand in a bare value.
  for (const char* name : {"UTF-8", "csUTF8"}) {
    // On text/plain both a missing and an unrecognised charset give Latin-1, so UTF-8 here can
    // only come from the name.
    cases.push_back({std::string("text/plain; charset=\"") + name + "\"", Charset::Utf8});
  }
  for (const char* name : {"ISO-8859-1", "ISO_8859-1", "ISO_8859-1:1987", "ISO-IR-100", "Latin1",
                           "L1", "IBM819", "CP819", "csISOLatin1"}) {
    cases.push_back({std::string("application/json; charset=\"") + name + "\"", Charset::Latin1});
  }
  for (const char* name :
       {"US-ASCII", "ASCII", "US", "ISO-IR-6", "ANSI_X3.4-1968", "ANSI_X3.4-1986",
        "ISO_646.irv:1991", "ISO646-US", "IBM367", "CP367", "csASCII"}) {
    cases.push_back({std::string("text/plain; charset=\"") + name + "\"", Charset::Ascii});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(replyCharset(c.contentType), c.charset) << c.contentType.value_or("(none)");
  }
}

// Only an absent header has a default: std::nullopt gives Latin-1 above, while an empty header is
// malformed and throws.
TEST(ReplyCharset, AHeaderThatDoesNotParseIsAFailure) {
  EXPECT_THROW(replyCharset("json"), SunsetReplyError);
  EXPECT_THROW(replyCharset(""), SunsetReplyError);
}

TEST(DecodeBody, Utf8IsStrict) {
  // One character of each encoded length from one to four bytes, and then the last code point
  // there is.
  EXPECT_EQ(decodeBody("a\u00e9\u20ac\U0001F600\U0010FFFF", Charset::Utf8),
            "a\u00e9\u20ac\U0001F600\U0010FFFF");
  // Covers stray and missing continuation bytes, overlong forms (C0 AF would be a slash in two
  // bytes), the surrogate U+D800 as ED A0 80, and F4 90 80 80, which is one past U+10FFFF.
  for (const char* bad :
       {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x80\x80\xAF",
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE2\x82", "a\xC3", "\xE2\x28\xA1"}) {
    EXPECT_THROW(decodeBody(bad, Charset::Utf8), SunsetReplyError) << ::testing::PrintToString(bad);
  }
}

TEST(DecodeBody, Latin1TakesEveryByteAndAsciiNoneAbove127) {
  // Each byte from 0x80 up becomes two bytes of UTF-8, so the five bytes turn into 1 + 2 + 2 + 2 +
  // 1 = 8. Both lengths are given because of the NUL at the end.
  EXPECT_EQ(decodeBody(std::string("a\xE9\x80\xFF\0", 5), Charset::Latin1),
            std::string("a\u00e9\u0080\u00ff\0", 8));
  EXPECT_EQ(decodeBody("plain \x7F", Charset::Ascii), "plain \x7F");
  EXPECT_THROW(decodeBody("caf\xE9", Charset::Ascii), SunsetReplyError);
  EXPECT_THROW(decodeBody("\xC3\xA9", Charset::Ascii), SunsetReplyError);
}

// Puts the sunset unescaped into a small JSON reply, so a caller can pass JSON escapes. The number
// 1 after it shows that entries past the first need not be strings. offset is a whole member, name
// and value, and is left out when empty.
ReplySunset replyWith(const std::string& sunset, const std::string& offset = "") {
  return sunsetFromReply(R"({"daily":{"sunset":[")" + sunset + R"(", 1]})" +
                             (offset.empty() ? "" : "," + offset) + "}",
                         "application/json");
}

TEST(SunsetTime, IsAClockTimeAfterTheFirstT) {
  const ReplySunset sunset = replyWith("2024-06-21T21:33");
  EXPECT_EQ(sunset.date, "2024-06-21");
  EXPECT_EQ(sunset.time, "21:33");
  EXPECT_EQ(sunset.utcOffsetSeconds, std::nullopt);
  // The time is the piece between the first T and the next one, so "aT7:05Tc" gives 7:05, with no
  // zero added.
  EXPECT_EQ(replyWith("aT7:05Tc").time, "7:05");
  EXPECT_EQ(replyWith("x\\u005407:05").time, "07:05") << "an escaped T is a T";
  for (const char* time : {"07:05", "7:05", "00:04", "21:33:15", "0:00", "23:59:59"}) {
    EXPECT_EQ(replyWith(std::string("2024-06-21T") + time).time, time);
  }
}

TEST(SunsetTime, APieceThatIsNoTimeOfDayIsTheServicesError) {
  // Long enough that a message quoting the whole piece would break the 80 character limit checked
  // below.
  const std::string huge(40'000, '7');
  // The whole piece must match: no blanks around it, two digits for minutes and seconds, and ASCII
  // digits only, which rules out the Arabic-Indic ones.
  for (const std::string& time :
       {std::string("banana"), huge, std::string("7:5"), std::string(""), std::string("21:3"),
        std::string("121:33"), std::string(" 21:33"), std::string("21:33 "), std::string("21:33:1"),
        std::string("21:33:15:00"), std::string("21-33"), std::string("\u0661\u0662:30"),
        std::string("21:33\u00e9"),
        // Of the right shape, but past the day's hours, minutes or seconds.
        std::string("23:60"), std::string("99:99"), std::string("7:75"), std::string("24:00"),
        std::string("21:33:60")}) {
    // Cut short so that the 40,000 digits do not fill the log.
    SCOPED_TRACE(time.substr(0, 20));
    try {
      replyWith("2024-06-21T" + time);
      ADD_FAILURE() << "taken";
    } catch (const SunsetApiError& e) {
      // Named in the message, but never at length.
      EXPECT_LT(std::string(e.what()).size(), 80U) << e.what();
    }
  }
}

// Eighteen hours are 64800 seconds, accepted with either sign, while 64801 is refused. What counts
// is the value and not its spelling: -36000.0 is whole and passes, 3600.5 does not. A missing
// member gives no offset, but one that is present and unusable is an error.
TEST(SunsetTime, TheOffsetIsAWholeNumberOfSecondsWithinEighteenHours) {
  struct Case {
    const char* member;
    std::optional<int32_t> offset;
    bool refused;
  };
  const Case cases[] = {
      {R"("utc_offset_seconds":32400)", 32400, false},
      {R"("utc_offset_seconds":-36000.0)", -36000, false},
      {R"("utc_offset_seconds":64800)", 64800, false},
      {R"("utc_offset_seconds":-64800)", -64800, false},
      {R"("utc_offset_seconds":19800)", 19800, false},
      {R"("other":1)", std::nullopt, false},
      // Beyond a double, elsewhere in the reply: JSON all the same.
      {R"("elevation":1e400)", std::nullopt, false},
      // Taken as absent, these left the sunset on the place's clock unsaid.
      {R"("utc_offset_seconds":"3600")", std::nullopt, true},
      {R"("utc_offset_seconds":null)", std::nullopt, true},
      {R"("utc_offset_seconds":true)", std::nullopt, true},
      {R"("utc_offset_seconds":{"seconds":3600})", std::nullopt, true},
      {R"("utc_offset_seconds":[3600])", std::nullopt, true},
      {R"("utc_offset_seconds":1e400)", std::nullopt, true},
      {R"("utc_offset_seconds":-1e400)", std::nullopt, true},
      {R"("utc_offset_seconds":64801)", std::nullopt, true},
      {R"("utc_offset_seconds":-64801)", std::nullopt, true},
      {R"("utc_offset_seconds":3600.5)", std::nullopt, true},
      {R"("utc_offset_seconds":1e300)", std::nullopt, true},
      {R"("utc_offset_seconds":18446744073709551615)", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    if (c.refused) {
      EXPECT_THROW(replyWith("2024-06-21T21:33", c.member), SunsetApiError);
    } else {
      EXPECT_EQ(replyWith("2024-06-21T21:33", c.member).utcOffsetSeconds, c.offset);
    }
  }
}

// Each level must have its own JSON type, so an array in place of an object fails even with the
// right content inside. Text after the closing brace, an empty body and a sunset without a T fail
// as well.
TEST(SunsetTime, OtherShapesAreFailures) {
  for (const char* body : {R"([{"daily":{"sunset":["xT1"]}}])", R"({"daily":null})",
                           R"({"daily":[{"sunset":["xT1"]}]})",
                           R"({"daily":{"sunset":{"0":"xT1"}}})", R"({"daily":{"sunset":[null]}})",
                           R"({"daily":{"sunset":"xT1"}})", R"({"daily":{"sunset":["xT1"]}} x)",
                           R"({"daily":{"sunset":["21:33"]}})", "", "{\"daily\":1e400}"}) {
    EXPECT_THROW(sunsetFromReply(body, "application/json"), SunsetReplyError) << body;
  }
}

TEST(SunsetTime, ANumberBeyondADoubleLeavesALaterFaultInItsPlace) {
  // Gives the error's message, or "taken" when the body is accepted.
  const auto fault = [](const std::string& body) {
    try {
      sunsetFromReply(body, "application/json");
    } catch (const SunsetReplyError& e) {
      return std::string(e.what());
    }
    return std::string("taken");
  };
  // 1e400 and 10000 are both five characters long, so the stray x stands at the same position in
  // both bodies and the messages must agree in full.
  EXPECT_EQ(fault(R"({"e":1e400,"daily":x})"), fault(R"({"e":10000,"daily":x})"));
  // Without this, two bodies that were both accepted would compare equal and pass.
  EXPECT_NE(fault(R"({"e":1e400,"daily":x})"), "taken");
}

// Midnight in any accepted spelling stands for no sunset, but 00:00:30 is a real time. Text that
// is not a time of day, such as 24:00 or 0:0, is not midnight either.
TEST(SunsetTime, NoSunsetIsMidnightByItsValue) {
  for (const char* time : {"0:00", "00:00", "00:00:00"}) {
    EXPECT_TRUE(meansNoSunset(time)) << time;
  }
  for (const char* time : {"00:04", "0:01", "00:00:30", "12:00", "24:00", "0:0", "banana", ""}) {
    EXPECT_FALSE(meansNoSunset(time)) << time;
  }
}

// The computer's zone, the place's offset and the date, with the sunset the
// field must show: the same instant on this computer's clock.
TEST(ComputerClock, TheSunsetIsTheSameInstantOnThisComputersClock) {
  struct Case {
    const char* what;
    const char* zone;
    const char* sunset;  // as the service sends it
    std::optional<int32_t> offset;
    const char* shown;
  };
  // For the first case, 16:40 less 32400 seconds (9 hours) is 07:40 UTC, and Berlin is one hour
  // ahead in December, so 08:40 is shown. On 28 March 19:00 at +1 is 18:00 UTC, and Berlin has
  // just gone to +2, which gives 20:00; a day earlier the offsets agree and 19:00 stays.
  const Case cases[] = {
      {"Tokyo from Berlin", "Europe/Berlin", "2026-12-31T16:40", 32400, "08:40"},
      {"Berlin from a computer on UTC", "UTC", "2027-06-15T21:33", 7200, "19:33"},
      {"Auckland's summer from New York's winter", "America/New_York", "2027-01-10T21:00", 46800,
       "03:00"},
      {"half an hour off", "UTC", "2027-06-15T19:10", 19800, "13:40"},
      {"onto the computer's next day", "Pacific/Auckland", "2027-06-15T21:20", 3600, "08:20"},
      {"onto the computer's previous day", "America/Los_Angeles", "2027-06-15T05:30", 36000,
       "12:30"},
      {"seconds kept", "UTC", "2027-06-15T21:33:15", 7200, "19:33:15"},
      // The computer's own offset on that date decides, not today's.
      {"the day clocks went forward here", "Europe/Berlin", "2027-03-28T19:00", 3600, "20:00"},
      {"the day before", "Europe/Berlin", "2027-03-27T19:00", 3600, "19:00"},
      {"the day clocks went back there", "Europe/London", "2027-10-31T16:50", 3600, "15:50"},
      {"the day before, there", "Europe/London", "2027-10-30T17:00", 7200, "16:00"},
      // The same clock: the time as sent, not rewritten.
      {"same zone", "Europe/Berlin", "2026-12-21T7:05", 3600, "7:05"},
      {"no offset", "Asia/Tokyo", "2026-12-21T16:05", std::nullopt, "16:05"},
      // A date that does not read: the place's date now (15 June).
      {"no date", "Europe/Berlin", "xT21:33", 7200 + 3600, "20:33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LocalZone zone(c.zone);
    const std::string text(c.sunset);
    const size_t t = text.find('T');
    // Split by hand at the first T, so "xT21:33" reaches the conversion with the unreadable date
    // "x".
    const ReplySunset sunset{text.substr(0, t), text.substr(t + 1), c.offset};
    // The current time is fixed at 10:00 UTC on 15 June 2027, so the case without a date does not
    // depend on the day the test runs: 21:33 at +3 is 18:33 UTC, or 20:33 in Berlin's summer.
    EXPECT_EQ(onComputerClock(sunset, testing::utcUs(2027, 6, 15, 10, 0)), c.shown);
  }
}

}  // namespace
}  // namespace gloamer
