#include "app/text/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace gloamer {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }

std::string describe(const std::optional<double>& value) {
  if (!value) {
    return "no number";
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g (bits %016llx)", *value,
                static_cast<unsigned long long>(bits(*value)));
  return buffer;
}

// Same double bit for bit (so -0.0 differs from 0.0), or both NaN.
bool sameDouble(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) {
    return !a && !b;
  }
  if (std::isnan(*a) || std::isnan(*b)) {
    return std::isnan(*a) && std::isnan(*b);
  }
  return bits(*a) == bits(*b);
}

struct ReadCase {
  std::string text;
  std::optional<double> expected;
};

TEST(ReadNumber, Cases) {
  const std::string zeros400(400, '0');
  const std::vector<ReadCase> cases = {
      {" 13.4 ", 13.4},
      {"13,4", std::nullopt},
      {"13.4\u00B0", std::nullopt},
      {"1 3", std::nullopt},
      {"0x1A", std::nullopt},
      {"+5", 5.0},
      {"5.", 5.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"5.e1", 50.0},
      {".5E-1", 0.05},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"0.1", 0.1},
      {"007", 7.0},
      // Words: exact case only, optional sign.
      {"NaN", kNaN},
      {"-NaN", kNaN},
      {"+Infinity", kInf},
      {"-Infinity", -kInf},
      {"\tInfinity\n", kInf},
      {"infinity", std::nullopt},
      {"INFINITY", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"Infinityx", std::nullopt},
      {"Inf", std::nullopt},
      // Malformed numerals.
      {"", std::nullopt},
      {" \t\r\n\v\f", std::nullopt},
      {"\u3000\uFEFF", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {".e5", std::nullopt},
      {"5e", std::nullopt},
      {"5e+", std::nullopt},
      {"5e--3", std::nullopt},
      {"5e3.0", std::nullopt},
      {"5e 3", std::nullopt},
      {"1.2.3", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"- 5", std::nullopt},
      {"1_000", std::nullopt},
      {"5f", std::nullopt},
      {"0x1p3", std::nullopt},
      {"\u0661", std::nullopt},  // a digit, but not an ASCII one
      {std::string("5\0", 2), std::nullopt},
      // Zeros keep their sign; beyond the range gives a signed infinity,
      // below it a signed zero, whatever the spread of digits and exponent.
      {"-0", -0.0},
      {"-0.000e-5", -0.0},
      {"0e99999999999999999999", 0.0},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0.001e312", kInf},
      {"1000e-330", 0.0},
      {"0000.0001e-400", 0.0},
      {"1e99999999999999999999999", kInf},
      {"-1e-99999999999999999999999", -0.0},
      {"1" + zeros400 + "e-400", 1.0},
      {"0." + zeros400 + "1e400", 0.1},
      {"1" + zeros400, kInf},
      {"0." + zeros400 + "1", 0.0},
      // Rounding at the ends of the range and at ties.
      {"1.7976931348623157e308", kMax},
      {"1.7976931348623158e308", kMax},
      {"1.7976931348623159e308", kInf},
      {"4.9e-324", kMinSubnormal},
      {"2.4703282292062328e-324", kMinSubnormal},
      {"2.4703282292062327e-324", 0.0},
      {"-2.4703282292062327e-324", -0.0},
      {"9007199254740993", 9007199254740992.0},  // tie: to even
      {"9007199254740995", 9007199254740996.0},  // tie: to even
      {"9007199254740993.0000000000000000000001", 9007199254740994.0},
  };
  for (const ReadCase& c : cases) {
    const std::optional<double> got = readNumber(c.text);
    EXPECT_TRUE(sameDouble(got, c.expected))
        << '"' << c.text << "\" read as " << describe(got) << ", expected " << describe(c.expected);
  }
}

// Every white-space character, and a few that only look like one.
const std::vector<std::string> kWhiteSpace = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF",
};
const std::vector<std::string> kNotWhiteSpace = {
    std::string(1, '\0'),
    "\x1C",
    "\x1F",
    "\u180E",
    "\u200B",
    "\u2060",
    "\u00AD",
    "\u3164",
    "\xC2",      // a lead byte alone
    "\xA0",      // the tail of U+00A0 alone
    "\xE3\x80",  // U+3000 cut short
};

TEST(NumberText, WhiteSpaceIsExactlyTheSet) {
  for (const std::string& space : kWhiteSpace) {
    EXPECT_EQ(readNumber(space + "2.5" + space), 2.5) << testing::PrintToString(space);
    EXPECT_EQ(readNumber(space + space + "-Infinity" + space), -kInf);
    EXPECT_EQ(readWholeNumber(space + "-0x2D" + space + space), -45);
    EXPECT_EQ(readNumber("2" + space + "5"), std::nullopt) << "inside";
    EXPECT_EQ(readWholeNumber("-" + space + "5"), std::nullopt) << "inside";
    EXPECT_EQ(readNumber(space), std::nullopt);
    EXPECT_EQ(readWholeNumber(space + space), std::nullopt);
  }
  for (const std::string& other : kNotWhiteSpace) {
    for (const std::string& text : {other + "25", "25" + other, " " + other + "25 "}) {
      EXPECT_EQ(readNumber(text), std::nullopt) << testing::PrintToString(text);
      EXPECT_EQ(readWholeNumber(text), std::nullopt) << testing::PrintToString(text);
    }
  }
}

TEST(WriteNumber, Cases) {
  const std::vector<std::pair<double, std::string>> cases = {
      {52.0, "52.0"},
      {52.52, "52.52"},
      {13.405, "13.405"},
      {48.0, "48.0"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0001, "-0.0001"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.000001, "0.000001"},
      {0.000001234, "0.000001234"},
      {0.0000001, "1e-7"},
      {0.00000015, "1.5e-7"},
      {-1.5e-10, "-1.5e-10"},
      {1e20, "100000000000000000000.0"},
      {1.2345678901234568e20, "123456789012345680000.0"},
      {9.999999999999999e20, "999999999999999900000.0"},
      {1e21, "1e+21"},
      {2e21, "2e+21"},
      {-1.25e100, "-1.25e+100"},
      {9007199254740992.0, "9007199254740992.0"},
      {123456.789, "123456.789"},
      {kMax, "1.7976931348623157e+308"},
      {kMinSubnormal, "5e-324"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(writeNumber(value), text) << describe(value);
  }
}

TEST(ReadWholeNumber, Cases) {
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {" 45 ", 45},
      {"+45", 45},
      {"0x2D", 45},
      {"0X2d", 45},
      {"-0x2D", -45},
      {"+0xff", 255},
      {"-5", -5},
      {"0", 0},
      {"-0", 0},
      {"00000000000000000000000045", 45},
      {"0x00000000000000000000000001", 1},
      {"9223372036854775807", kMax64},
      {"-9223372036854775808", kMin64},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      // Hexadecimal beyond the range is no number too, never a wrap-around.
      {"0x7fffffffffffffff", kMax64},
      {"-0x8000000000000000", kMin64},
      {"0x8000000000000000", std::nullopt},
      {"0xffffffffffffffff", std::nullopt},
      {"-0x8000000000000001", std::nullopt},
      {"0x10000000000000000", std::nullopt},
      {"4.5", std::nullopt},
      {"45.", std::nullopt},
      {"1e3", std::nullopt},
      {"45min", std::nullopt},
      {"4 5", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"0x", std::nullopt},
      {"-0x", std::nullopt},
      {"x2D", std::nullopt},
      {"00x2D", std::nullopt},
      {"0x-2D", std::nullopt},
      {"0x+2D", std::nullopt},
      {"0x 2D", std::nullopt},
      {"0x2G", std::nullopt},
      {"0b101", std::nullopt},
      {"2D", std::nullopt},
      {"\u0664\u0665", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(readWholeNumber(text), expected) << testing::PrintToString(text);
  }
}

TEST(ReadMinutes, AWholeNumberThatIsNotNegative) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"45", 45},
      {" 0 ", 0},
      {"-0", 0},
      {"0x2D", 45},
      {"+5", 5},
      {"-1", std::nullopt},
      {"-0x1", std::nullopt},
      {"4.5", std::nullopt},
      {"", std::nullopt},
      {"45min", std::nullopt},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(readMinutes(text), expected) << testing::PrintToString(text);
  }
}

// The significant digits of a written number, without leading or trailing
// zeros ("" for zero).
std::string significantDigits(std::string_view text) {
  std::string digits;
  for (char c : text.substr(0, text.find_first_of("eE"))) {
    if (c >= '0' && c <= '9') {
      digits += c;
    }
  }
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    return "";
  }
  return digits.substr(first, digits.find_last_not_of('0') - first + 1);
}

// Whether some string of fewer significant digits than `digitCount` reads back
// as `value`. A string that does lies within the value's rounding interval,
// so one of the two neighbours of the value at that precision does too: the
// correctly rounded one and the one a unit beyond it on the other side.
bool shorterDigitsRoundTrip(double value, size_t digitCount) {
  if (digitCount < 2) {
    return false;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", static_cast<int>(digitCount) - 2, std::fabs(value));
  const std::string text = buffer;
  const size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  std::erase(mantissa, '.');
  const int64_t rounded = std::stoll(mantissa);
  const int exponent = std::stoi(text.substr(e + 1)) - (static_cast<int>(digitCount) - 2);
  for (int64_t candidate : {rounded - 1, rounded, rounded + 1}) {
    const std::optional<double> back =
        readNumber(std::to_string(candidate) + "e" + std::to_string(exponent));
    if (back && *back == std::fabs(value)) {
      return true;
    }
  }
  return false;
}

// Every way writing `value` can go wrong; "" when it is right.
std::string checkWriting(double value) {
  const std::string text = writeNumber(value);
  const std::optional<double> back = readNumber(text);
  std::ostringstream fault;
  if (!sameDouble(back, value)) {
    fault << "reads back as " << describe(back) << "; ";
  }
  if (std::isfinite(value)) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string shortest(buffer, result.ptr);
    const std::string digits = significantDigits(text);
    if (digits != significantDigits(shortest)) {
      fault << "digits " << digits << " differ from the shortest " << shortest << "; ";
    }
    if (shorterDigitsRoundTrip(value, digits.size())) {
      fault << "fewer digits would do; ";
    }
    const int k = std::stoi(shortest.substr(shortest.find('e') + 1));
    const bool exponentForm = text.find('e') != std::string::npos;
    if (exponentForm != (k < -6 || k >= 21)) {
      fault << "wrong notation for decimal exponent " << k << "; ";
    }
  }
  if (fault.tellp() == 0) {
    return "";
  }
  return describe(value) + " written \"" + text + "\": " + fault.str();
}

// Runs the check over many values, reporting only the first few faults.
class WritingChecker {
 public:
  void operator()(double value) {
    ++count_;
    const std::string fault = checkWriting(value);
    if (!fault.empty() && ++faults_ <= 10) {
      ADD_FAILURE() << fault;
    }
  }
  ~WritingChecker() { EXPECT_EQ(faults_, 0) << "of " << count_ << " values"; }

 private:
  int64_t count_ = 0;
  int64_t faults_ = 0;
};

TEST(WriteNumber, ShortestDigitsReadBackAsTheSameDouble) {
  std::mt19937_64 random(20240611);
  WritingChecker check;
  const auto withNeighbours = [&](double value, int ulps) {
    double up = value;
    double down = value;
    check(value);
    for (int i = 0; i < ulps; ++i) {
      up = std::nextafter(up, kInf);
      down = std::nextafter(down, -kInf);
      check(up);
      check(down);
    }
  };
  // Any bit pattern: every exponent, NaNs and infinities included.
  for (int i = 0; i < 500000; ++i) {
    check(std::bit_cast<double>(random()));
  }
  // Subnormals, from the smallest up to the largest.
  for (int i = 0; i < 100000; ++i) {
    const uint64_t mantissa = random() >> (12 + random() % 52);
    check(std::bit_cast<double>(mantissa | (random() & (uint64_t{1} << 63))));
  }
  withNeighbours(kMinSubnormal, 1000);
  withNeighbours(std::numeric_limits<double>::min(), 1000);
  withNeighbours(kMax, 1000);
  // Powers of ten over the whole range and the doubles next to them.
  for (int k = -323; k <= 308; ++k) {
    withNeighbours(std::strtod(("1e" + std::to_string(k)).c_str(), nullptr), 50);
  }
  // Every power of two, where the gap to the double below is half the gap
  // above: the nearest decimal of a length may miss, and the one on the far
  // side still read back.
  for (int e = -1074; e <= 1023; ++e) {
    withNeighbours(std::ldexp(1.0, e), 2);
  }
  // Integers near 2^53, where doubles stop holding every integer.
  for (int i = 0; i < 100000; ++i) {
    const int64_t offset = static_cast<int64_t>(random() % 200000) - 100000;
    check(static_cast<double>((int64_t{1} << 53) + offset));
    check(-static_cast<double>((int64_t{1} << 54) + offset));
  }
  // Around the switches between positional and exponent notation.
  for (double boundary : {1e-7, 1e-6, 1e21, 1e20}) {
    withNeighbours(boundary, 20000);
    withNeighbours(-boundary, 5000);
    std::uniform_real_distribution<double> near(boundary * 0.9, boundary * 1.1);
    for (int i = 0; i < 20000; ++i) {
      check(near(random));
    }
  }
  // Short decimals, the usual content of a coordinate field.
  std::uniform_int_distribution<int64_t> micro(-180000000, 180000000);
  for (int i = 0; i < 100000; ++i) {
    check(static_cast<double>(micro(random)) / 1e6);
  }
}

// Rounding of the reader against the C library's, which rounds correctly too,
// over numerals of every shape: long digit strings, leading zeros, points at
// either end, exponents near and far beyond the double range.
TEST(ReadNumber, RoundsLikeTheCLibrary) {
  std::mt19937_64 random(7);
  const auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += static_cast<char>('0' + random() % 10);
    }
    return text;
  };
  int faults = 0;
  for (int i = 0; i < 200000 && faults < 10; ++i) {
    std::string text = random() % 2 ? "-" : (random() % 4 ? "" : "+");
    if (random() % 4 == 0) {
      text += std::string(random() % 30, '0');
    }
    const int whole = static_cast<int>(random() % 25);
    const int fraction = static_cast<int>(random() % 25);
    text += digits(whole);
    if (whole == 0 || random() % 2) {
      text += '.';
      text += digits(whole == 0 ? std::max(fraction, 1) : fraction);
    }
    switch (random() % 4) {
      case 0:
        break;
      case 1:
        text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
        break;
      case 2:
        text += "E" + std::to_string(static_cast<int>(random() % 60) - 350);
        break;
      default:
        text += "e+" + std::to_string(280 + random() % 60);
    }
    const double expected = std::strtod(text.c_str(), nullptr);
    const std::optional<double> got = readNumber(text);
    if (!sameDouble(got, expected)) {
      ++faults;
      ADD_FAILURE() << text << " read as " << describe(got) << ", expected " << describe(expected);
    }
  }
}

// Decimal texts exactly halfway between two neighbouring doubles, and a hair
// either side: the tie goes to the even mantissa.
TEST(ReadNumber, HalfwayTextsRoundToEven) {
  std::mt19937_64 random(11);
  int faults = 0;
  for (int i = 0; i < 20000 && faults < 10; ++i) {
    double low = std::fabs(std::bit_cast<double>(random()));
    if (i % 4 == 0) {
      low = std::bit_cast<double>(random() >> 12);  // subnormal
    }
    const double high = std::nextafter(low, kInf);
    if (!std::isfinite(high)) {
      continue;
    }
    // The midpoint needs one bit more than a double: a long double holds it
    // exactly, and glibc prints its exact decimal expansion.
    const long double middle = (static_cast<long double>(low) + high) / 2;
    std::vector<char> buffer(1200);
    std::snprintf(buffer.data(), buffer.size(), "%.1100Le", middle);
    const std::string exact = buffer.data();
    const size_t e = exact.find('e');
    const std::string mantissa = exact.substr(0, e);
    const std::string exponent = exact.substr(e);
    const double even = (bits(low) & 1) == 0 ? low : high;
    std::string below = mantissa.substr(0, mantissa.find_last_not_of("0.") + 1);
    --below.back();
    const std::vector<std::pair<std::string, double>> texts = {
        {mantissa + exponent, even},
        {below + "999" + exponent, low},
        {mantissa + "1" + exponent, high},
        {"-" + mantissa + "1" + exponent, -high},
    };
    for (const auto& [text, expected] : texts) {
      const std::optional<double> got = readNumber(text);
      if (!sameDouble(got, expected)) {
        ++faults;
        ADD_FAILURE() << text.substr(0, 40) << "..." << exponent << " read as " << describe(got)
                      << ", expected " << describe(expected);
      }
    }
  }
}

}  // namespace
}  // namespace gloamer
