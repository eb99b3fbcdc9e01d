#include "app/text/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace gloamer {
namespace {

using namespace std::string_view_literals;

TEST(Utf8Text, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {""sv, true},
      {"plain"sv, true},
      {"a\0b"sv, true},               // NUL is a character
      {"\x7f"sv, true},               // highest 1-byte
      {"\xc2\x80"sv, true},           // lowest 2-byte
      {"\xc3\xa9"sv, true},           // é
      {"\xdf\xbf"sv, true},           // highest 2-byte
      {"\xe0\xa0\x80"sv, true},       // lowest 3-byte
      {"\xe2\x80\xa8"sv, true},       // U+2028
      {"\xed\x9f\xbf"sv, true},       // just below the surrogates
      {"\xee\x80\x80"sv, true},       // just above them
      {"\xef\xbb\xbf{}"sv, true},     // a byte-order mark is a character
      {"\xf0\x90\x80\x80"sv, true},   // lowest 4-byte
      {"\xf0\x9f\x8c\x85"sv, true},   // 🌅
      {"\xf4\x8f\xbf\xbf"sv, true},   // U+10FFFF
      {"\xc0\x80"sv, false},          // overlong NUL
      {"\xc1\xbf"sv, false},          // overlong 2-byte
      {"\xe0\x9f\xbf"sv, false},      // overlong 3-byte
      {"\xf0\x8f\xbf\xbf"sv, false},  // overlong 4-byte
      {"\xed\xa0\x80"sv, false},      // first surrogate
      {"\xed\xbf\xbf"sv, false},      // last surrogate
      {"\xf4\x90\x80\x80"sv, false},  // U+110000
      {"\xf5\x80\x80\x80"sv, false},  // lead beyond the range
      {"\xff"sv, false},              // never a UTF-8 byte
      {"\xc3"sv, false},              // 2-byte cut short
      {"\xe2\x80"sv, false},          // 3-byte cut short
      {"\xf0\x9f\x8c"sv, false},      // 4-byte cut short
      {"ok\xe2\x80"sv, false},        // cut short at the end of text
      {"\x80"sv, false},              // lone continuation
      {"\xc3\x28"sv, false},          // second byte no continuation
      {"\xe2\x80\x28"sv, false},      // third byte no continuation
      {"\xf0\x9f\x8c\x28"sv, false},  // fourth byte no continuation
      {"\xe2\x80\xa8\xc3"sv, false},  // valid, then cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
  }
}

// Cut to four characters: three kept and the ellipsis, each character of
// one to four bytes, so that a cut by bytes would land inside one.
TEST(Utf8Text, ShortensBetweenCharacters) {
  struct Case {
    std::string_view text;
    std::string_view shortened;
  };
  const Case cases[] = {
      {""sv, ""sv},
      {"abcd"sv, "abcd"sv},                                          // at the limit: kept whole
      {"abcde"sv, "abc\u2026"sv},                                    // one over
      {"\u00e9\u00e9\u00e9\u00e9"sv, "\u00e9\u00e9\u00e9\u00e9"sv},  // 8 bytes, 4 characters
      {"\u00e9\u00e9\u00e9\u00e9\u00e9"sv, "\u00e9\u00e9\u00e9\u2026"sv},
      {"a\u20ac\U0001F305bc"sv, "a\u20ac\U0001F305\u2026"sv},
      {"ab\U0001F305\U0001F305\U0001F305"sv, "ab\U0001F305\u2026"sv},
      {"\U0001F305\U0001F305\U0001F305\U0001F305"sv, "\U0001F305\U0001F305\U0001F305\U0001F305"sv},
      {"a\0b\0c"sv, "a\0b\u2026"sv},  // NUL is a character
  };
  for (const auto& c : cases) {
    const std::string shortened = shortenText(c.text, 4);
    EXPECT_EQ(shortened, c.shortened) << testing::PrintToString(std::string(c.text));
    EXPECT_TRUE(isValidUtf8(shortened));
  }
}

}  // namespace
}  // namespace gloamer
