#include "app/text/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace gloamer {
namespace {

// The UTF-8 encodings of the white-space characters beyond ASCII. Each begins
// with a lead byte, so matching one at either end of valid UTF-8 never splits
// a character; on invalid UTF-8 whatever stray bytes remain fail the grammar,
// which is pure ASCII.
constexpr std::array<std::string_view, 20> kWideWhiteSpace = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF",
};

bool isAsciiWhiteSpace(char c) { return (c >= '\t' && c <= '\r') || c == ' '; }

// The byte length of the white-space character at the start (or the end) of
// the text, or 0.
size_t spaceAt(std::string_view text, bool atEnd) {
  if (text.empty()) {
    return 0;
  }
  if (isAsciiWhiteSpace(atEnd ? text.back() : text.front())) {
    return 1;
  }
  for (std::string_view space : kWideWhiteSpace) {
    if (atEnd ? text.ends_with(space) : text.starts_with(space)) {
      return space.size();
    }
  }
  return 0;
}

// Takes a leading "+" or "-"; true when it was "-".
bool takeSign(std::string_view& text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
  }
  return false;
}

// Where a numeral's parts lie; empty when the text is not a whole numeral.
struct Numeral {
  std::string_view mantissa;  // digits with at most one '.'
  std::string_view exponent;  // after "e"/"E": optional sign, digits; may be empty
};

std::optional<Numeral> splitNumeral(std::string_view text) {
  size_t i = 0;
  size_t digits = 0;
  while (i < text.size() && isAsciiDigit(text[i])) {
    ++i;
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isAsciiDigit(text[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) {
    return std::nullopt;
  }
  Numeral numeral{text.substr(0, i), {}};
  if (i == text.size()) {
    return numeral;
  }
  if (text[i] != 'e' && text[i] != 'E') {
    return std::nullopt;
  }
  numeral.exponent = text.substr(i + 1);
  std::string_view exponentDigits = numeral.exponent;
  takeSign(exponentDigits);
  if (exponentDigits.empty()) {
    return std::nullopt;
  }
  for (char c : exponentDigits) {
    if (!isAsciiDigit(c)) {
      return std::nullopt;
    }
  }
  return numeral;
}

// The sign of the decimal exponent of the numeral's first non-zero digit: all
// that is needed to tell overflow from underflow once the value is known to be
// out of range. The exponent saturates, so any length of digits is safe.
bool exceedsOne(const Numeral& numeral) {
  constexpr int64_t kCap = int64_t{1} << 52;
  std::string_view exponentDigits = numeral.exponent;
  const bool negative = takeSign(exponentDigits);
  int64_t exponent = 0;
  for (char c : exponentDigits) {
    exponent = std::min(kCap, exponent * 10 + (c - '0'));
  }
  if (negative) {
    exponent = -exponent;
  }
  const std::string_view mantissa = numeral.mantissa;
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_not_of("0.");
  // The caller only asks for a non-zero numeral, so some digit is not 0.
  const int64_t power = first < point ? static_cast<int64_t>(point - first - 1)
                                      : -static_cast<int64_t>(first - point);
  return power + exponent > 0;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
  while (size_t n = spaceAt(text, false)) {
    text.remove_prefix(n);
  }
  while (size_t n = spaceAt(text, true)) {
    text.remove_suffix(n);
  }
  return text;
}

std::optional<double> readNumber(std::string_view text) {
  text = trimWhiteSpace(text);
  const bool negative = takeSign(text);
  double magnitude = 0;
  if (text == "Infinity") {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (text == "NaN") {
    magnitude = std::numeric_limits<double>::quiet_NaN();
  } else {
    const std::optional<Numeral> numeral = splitNumeral(text);
    if (!numeral) {
      return std::nullopt;
    }
    // The grammar is checked already; from_chars only does the rounding. It
    // gets no sign, as it would refuse a "+", and round-to-nearest is
    // symmetric, so negating afterwards is exact.
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, magnitude);
    if (ec == std::errc::result_out_of_range) {
      magnitude = exceedsOne(*numeral) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != end) {
      return std::nullopt;
    }
  }
  return negative ? -magnitude : magnitude;
}

namespace {

// A decimal as its significant digits and the power of ten of the first.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// `magnitude` correctly rounded to `count` significant digits. The C library
// rounds exactly; only the digits and the exponent are taken, since the
// point between them is the locale's.
Decimal rounded(double magnitude, int count) {
  std::array<char, 48> buffer{};
  const int length = std::snprintf(buffer.data(), buffer.size(), "%.*e", count - 1, magnitude);
  const std::string_view text(buffer.data(), static_cast<size_t>(length));
  const size_t e = text.find('e');
  Decimal decimal;
  for (const char c : text.substr(0, e)) {
    if (isAsciiDigit(c)) {
      decimal.digits += c;
    }
  }
  decimal.exponent = std::atoi(buffer.data() + e + 1);
  return decimal;
}

double valueOf(const Decimal& decimal) {
  const std::string text =
      decimal.digits + "e" +
      std::to_string(decimal.exponent - static_cast<int>(decimal.digits.size()) + 1);
  double value = std::numeric_limits<double>::quiet_NaN();
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The next decimal of as many digits above (up) or below.
Decimal neighbour(Decimal decimal, bool up) {
  std::string& d = decimal.digits;
  const char last = up ? '9' : '0';
  size_t i = d.size();
  while (i > 0 && d[i - 1] == last) {
    d[i - 1] = up ? '0' : '9';
    --i;
  }
  if (i > 0) {
    d[i - 1] = static_cast<char>(d[i - 1] + (up ? 1 : -1));
  }
  if (i == 0 || d[0] == '0') {
    // Carried past the first digit: 9.99 up is 1.00 of the next power, and
    // 1.00 down is 9.99 of the one before.
    d.assign(d.size(), up ? '0' : '9');
    d[0] = up ? '1' : '9';
    decimal.exponent += up ? 1 : -1;
  }
  return decimal;
}

// The decimal of `count` digits nearest `magnitude` that reads back as it,
// if there is one: the correctly rounded one, or else its neighbour on the
// other side, where the gap to the next double is the wider one.
std::optional<Decimal> roundTrip(double magnitude, int count) {
  Decimal nearest = rounded(magnitude, count);
  const double back = valueOf(nearest);
  if (back == magnitude) {
    return nearest;
  }
  Decimal other = neighbour(std::move(nearest), back < magnitude);
  if (valueOf(other) == magnitude) {
    return other;
  }
  return std::nullopt;
}

// Shortest round-trip digits, nearest the value among those of that length.
// std::to_chars gives the same, but brings about 120 kB of tables into the
// library, which the kernel maps in with the code around them.
Decimal shortestDigits(double magnitude) {
  // If some count of digits reads back, every larger one does: search.
  int low = 1;
  int high = std::numeric_limits<double>::max_digits10;
  std::optional<Decimal> best = roundTrip(magnitude, high);
  while (low < high) {
    const int middle = (low + high) / 2;
    if (std::optional<Decimal> found = roundTrip(magnitude, middle)) {
      best = std::move(found);
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return *best;
}

}  // namespace

std::string writeNumber(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-Infinity" : "Infinity";
  }
  const auto [digits, k] = shortestDigits(std::fabs(value));
  const int n = static_cast<int>(digits.size());

  std::string text = std::signbit(value) ? "-" : "";
  if (k >= 0 && k < 21) {
    if (n <= k + 1) {
      text += digits;
      text.append(k + 1 - n, '0');
      text += ".0";
    } else {
      text.append(digits, 0, k + 1);
      text += '.';
      text.append(digits, k + 1);
    }
  } else if (k < 0 && k >= -6) {
    text += "0.";
    text.append(-k - 1, '0');
    text += digits;
  } else {
    text += digits[0];
    if (n > 1) {
      text += '.';
      text.append(digits, 1);
    }
    text += k < 0 ? "e-" : "e+";
    text += std::to_string(std::abs(k));
  }
  return text;
}

std::optional<int64_t> readWholeNumber(std::string_view text) {
  text = trimWhiteSpace(text);
  const bool negative = takeSign(text);
  int base = 10;
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  // from_chars accepts no sign, prefix or space for an unsigned type, so
  // consuming the whole text means it was only digits of the base.
  uint64_t magnitude = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, magnitude, base);
  if (ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  if (magnitude > kMaxPositive + (negative ? 1 : 0)) {
    return std::nullopt;
  }
  // Two's complement negation in unsigned arithmetic reaches -2^63 too.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::optional<int64_t> readMinutes(std::string_view text) {
  const auto value = readWholeNumber(text);
  if (!value || *value < 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace gloamer
