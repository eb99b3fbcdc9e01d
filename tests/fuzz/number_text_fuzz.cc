// Both number readers on arbitrary bytes.

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/text/number_text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool sameDouble(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool onlyOf(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

void checkReadNumber(std::string_view text) {
  const std::optional<double> value = gloamer::readNumber(text);
  // White space around a text never changes what it reads as.
  const std::optional<double> padded =
      gloamer::readNumber("\u3000 " + std::string(text) + "\t\u00A0");
  FUZZ_CHECK(value.has_value() == padded.has_value());
  if (!value) {
    return;
  }
  FUZZ_CHECK(sameDouble(*value, *padded));

  // What is written reads back as the same double and writes the same again.
  const std::string written = gloamer::writeNumber(*value);
  const std::optional<double> back = gloamer::readNumber(written);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(sameDouble(*value, *back));
  FUZZ_CHECK(gloamer::writeNumber(*back) == written);

  // A bare numeral rounds as the C library does; it reads the same grammar
  // then, out-of-range values included.
  if (!text.empty() && onlyOf(text, "0123456789.eE+-")) {
    const std::string terminated(text);
    char* end = nullptr;
    const double expected = std::strtod(terminated.c_str(), &end);
    FUZZ_CHECK(end == terminated.c_str() + terminated.size());
    FUZZ_CHECK(sameDouble(*value, expected));
  }
}

void checkReadWholeNumber(std::string_view text) {
  const std::optional<int64_t> value = gloamer::readWholeNumber(text);
  if (value) {
    FUZZ_CHECK(gloamer::readWholeNumber(std::to_string(*value)) == value);
  }
  // Bare digits, decimal or with the hexadecimal prefix, agree with the C
  // library on value and on range.
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  if (digits.empty() || !onlyOf(digits, base == 10 ? "0123456789" : "0123456789abcdefABCDEF")) {
    return;
  }
  const std::string terminated(text);
  errno = 0;
  const long long expected = std::strtoll(terminated.c_str(), nullptr, base);
  FUZZ_CHECK(value.has_value() == (errno == 0));
  FUZZ_CHECK(!value || *value == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkReadNumber(text);
  checkReadWholeNumber(text);
  return 0;
}
