/*
 * Passes numbers to and from text with from_chars and to_chars, which ignore the locale, so the
 * decimal sign is a point everywhere.
 */
#include "app/number_text.h"

#include <charconv>
#include <cmath>

namespace gloamer {

// Placeholder until the full rules land.
std::optional<double> readNumber(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit: "52x" yields 52 with end at the x,
  // so it is refused.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::string writeNumber(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return std::string(buffer, end);
}

std::optional<int64_t> readWholeNumber(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace gloamer
