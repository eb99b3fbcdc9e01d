#pragma once

// How coordinates, minutes and clock times pass between text and number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gloamer {

// The number-reading rule: text to a double, or no number.
std::optional<double> readNumber(std::string_view text);

// The number-writing rule: shortest round-trip digits; 52 gives "52.0".
std::string writeNumber(double value);

// The whole-number reading rule: decimal or 0x-hexadecimal signed 64-bit.
std::optional<int64_t> readWholeNumber(std::string_view text);

}  // namespace gloamer
