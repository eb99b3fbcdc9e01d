/*
 * Checks how a sunset lookup's HTTP reply becomes a time, one stage at a time. The Content-Type
 * header is parsed into a media type, which selects a charset; the body is decoded with that
 * charset, read as JSON, and the time is cut out of the first entry of daily.sunset. The parser
 * reports bad input as nullopt, while the later stages throw SunsetReplyError.
 */
#include "app/lookup/sunset_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace gloamer {
namespace {

TEST(MediaType, ReadsTypeSubtypeAndParametersIgnoringCaseOfNames) {
  // The empty parameter between ";;" and the one after the last ";" are skipped. Type, subtype and
  // parameter names are lower-cased, but the value keeps its case: "UTF-8".
  const auto media = parseMediaType(" Application/JSON ; Charset=\"UTF-8\";; level=1 ;\t");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->type, "application");
  EXPECT_EQ(media->subtype, "json");
  EXPECT_EQ(media->parameter("charset"), "UTF-8");
  EXPECT_EQ(media->parameter("level"), "1");
}

TEST(MediaType, ReadsEscapesInQuotedValuesAndKeepsTheLastOfARepeatedName) {
  // In the header itself the value reads "a\"b c" within its quotes, and the backslash is dropped
  // on reading. The two charset names differ only in case, so they count as one.
  const auto media = parseMediaType("text/plain;x=\"a\\\"b c\";charset=latin1;CHARSET=us-ascii");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->parameter("x"), "a\"b c");
  EXPECT_EQ(media->parameter("charset"), "us-ascii");
}

TEST(MediaType, RejectsWhatIsNoMediaType) {
  for (const char* text :
       {"", " ", "json", "application/", "/json", "application /json", "application/json x",
        "a/b, c/d", "a/b; charset", "a/b; charset=", "a/b; =utf-8", "a/b; c=d e", "a/b; c=\"open",
        "a/b; c=\"x\\", "a/b; c=\"\x01\"", "a@x/b", "a/b;c=é"}) {
    EXPECT_EQ(parseMediaType(text), std::nullopt) << text;
  }
}

// The UTF-8 default holds for application/json without a charset parameter. Once one is given, an
// unknown or empty name means Latin-1, even for JSON: charset=utf-16 gives Latin1, not Utf8.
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

// An empty header is present but malformed, so it throws, unlike an absent one (nullopt), which
// gives Latin1.
TEST(ReplyCharset, AHeaderThatDoesNotParseIsAFailure) {
  EXPECT_THROW(replyCharset("json"), SunsetReplyError);
  EXPECT_THROW(replyCharset(""), SunsetReplyError);
}

TEST(DecodeBody, Utf8IsStrict) {
  EXPECT_EQ(decodeBody("a\u00e9\u20ac\U0001F600\U0010FFFF", Charset::Utf8),
            "a\u00e9\u20ac\U0001F600\U0010FFFF");
  // Among these are overlong forms (C0 AF), a surrogate (ED A0 80), a value just past U+10FFFF (F4
  // 90 80 80), sequences cut short (E2 82) and a wrong continuation byte (E2 28 A1).
  for (const char* bad :
       {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x80\x80\xAF",
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE2\x82", "a\xC3", "\xE2\x28\xA1"}) {
    EXPECT_THROW(decodeBody(bad, Charset::Utf8), SunsetReplyError) << testing::PrintToString(bad);
  }
}

TEST(DecodeBody, Latin1TakesEveryByteAndAsciiNoneAbove127) {
  // Each byte from 0x80 up becomes two bytes of UTF-8, so 5 bytes grow to 1 + 2 + 2 + 2 + 1 = 8.
  // The explicit lengths keep the final NUL in the comparison.
  EXPECT_EQ(decodeBody(std::string("a\xE9\x80\xFF\0", 5), Charset::Latin1),
            std::string("a\u00e9\u0080\u00ff\0", 8));
  EXPECT_EQ(decodeBody("plain \x7F", Charset::Ascii), "plain \x7F");
  EXPECT_THROW(decodeBody("caf\xE9", Charset::Ascii), SunsetReplyError);
  EXPECT_THROW(decodeBody("\xC3\xA9", Charset::Ascii), SunsetReplyError);
}

TEST(SunsetTime, IsThePieceAfterTheFirstT) {
  const auto time = [](const std::string& value) {
    // The value is pasted into the JSON unescaped, so a test can pass JSON escapes. The number
    // after it shows that later entries of the array need not be strings.
    return sunsetTimeFromReply(R"({"daily":{"sunset":[")" + value + R"(", 1]}})",
                               "application/json");
  };
  EXPECT_EQ(time("2024-06-21T21:33"), "21:33");
  EXPECT_EQ(time("T"), "");
  // The piece also ends at the next T, so "c" is dropped.
  EXPECT_EQ(time("aTbTc"), "b");
  EXPECT_EQ(time("21:33T"), "");
  EXPECT_EQ(time("x\\u0054y"), "y") << "an escaped T is a T";
}

TEST(SunsetTime, OtherShapesAreFailures) {
  // Most bodies carry "xT1", which would give "1" in the right shape, so it is the shape that
  // fails them. The last three have text after the JSON, no JSON, and a number too large for a
  // double.
  for (const char* body :
       {R"([{"daily":{"sunset":["xT1"]}}])", R"({"daily":null})",
        R"({"daily":[{"sunset":["xT1"]}]})", R"({"daily":{"sunset":{"0":"xT1"}}})",
        R"({"daily":{"sunset":[null]}})", R"({"daily":{"sunset":"xT1"}})",
        R"({"daily":{"sunset":["xT1"]}} x)", "", "{\"daily\":1e400}"}) {
    EXPECT_THROW(sunsetTimeFromReply(body, "application/json"), SunsetReplyError) << body;
  }
}

}  // namespace
}  // namespace gloamer
