#pragma once

// How coordinates, minutes and clock times pass between text and number.
//
// White space for all three rules is exactly U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and
// U+FEFF, UTF-8 encoded; it is ignored only before and after the number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gloamer {

// '0' to '9', in any locale.
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The text without the white space at either end.
std::string_view trimWhiteSpace(std::string_view text);

// The number-reading rule: an optional sign, then "Infinity", "NaN" or a
// decimal numeral ("5", "5.", ".5", with an optional exponent), read to the
// nearest double. Beyond the double range gives an infinity, below it a zero,
// both with the numeral's sign. Anything else is no number.
std::optional<double> readNumber(std::string_view text);

// The number-writing rule: the shortest digits that read back as the same
// double, positional for decimal exponents -6..20 ("52.0", "0.000001"),
// otherwise "1e-7" / "2e+21"; "NaN", "Infinity", "-Infinity", "-0.0".
std::string writeNumber(double value);

// The whole-number reading rule: an optional sign, then decimal digits or
// "0x"/"0X" and hexadecimal digits. A value outside the signed 64-bit range is
// no number, hexadecimal included: "0x8000000000000000" does not wrap to a
// negative number, while "-0x8000000000000000" is the smallest value.
std::optional<int64_t> readWholeNumber(std::string_view text);

// The minutes rule: a count of minutes before sunset is a whole number, by
// the whole-number reading rule, that is not negative.
std::optional<int64_t> readMinutes(std::string_view text);

}  // namespace gloamer
