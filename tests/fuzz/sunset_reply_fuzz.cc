// The reply decoding of the sunset lookup on arbitrary Content-Type values
// and bodies. The first byte says whether a Content-Type is present (its low
// bit); then the header runs to the first newline and the body is the rest.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/lookup/sunset_reply.h"
#include "app/text/utf8_text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using gloamer::Charset;
using gloamer::MediaType;

// A media type written out again in the plainest form: every value quoted.
std::string write(const MediaType& media) {
  std::string out = media.type + "/" + media.subtype;
  for (const auto& [name, value] : media.parameters) {
    out += ";" + name + "=\"";
    for (char c : value) {
      if (c == '"' || c == '\\') {
        out += '\\';
      }
      out += c;
    }
    out += '"';
  }
  return out;
}

void checkMediaType(std::string_view header) {
  const std::optional<MediaType> media = gloamer::parseMediaType(header);
  bool threw = false;
  try {
    (void)gloamer::replyCharset(header);
  } catch (const gloamer::SunsetReplyError&) {
    threw = true;
  }
  FUZZ_CHECK(threw == !media.has_value());
  if (!media) {
    return;
  }
  const std::optional<MediaType> again = gloamer::parseMediaType(write(*media));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->type == media->type && again->subtype == media->subtype);
  FUZZ_CHECK(again->parameters == media->parameters);
}

void checkLatin1(std::string_view body) {
  const std::string text = gloamer::decodeBody(body, Charset::Latin1);
  size_t high = 0;
  for (char c : body) {
    high += static_cast<unsigned char>(c) > 127 ? 1 : 0;
  }
  FUZZ_CHECK(text.size() == body.size() + high);
  FUZZ_CHECK(gloamer::isValidUtf8(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<std::string_view> header;
  std::string_view body = input;
  if ((data[0] & 1) != 0) {
    const size_t newline = input.find('\n');
    header = input.substr(0, newline);
    body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    checkMediaType(*header);
  }
  checkLatin1(body);
  try {
    const gloamer::ReplySunset sunset = gloamer::sunsetFromReply(body, header);
    FUZZ_CHECK(sunset.time.find('T') == std::string::npos);
    FUZZ_CHECK(sunset.date.find('T') == std::string::npos);
    FUZZ_CHECK(gloamer::isValidUtf8(sunset.time));
    FUZZ_CHECK(!sunset.utcOffsetSeconds ||
               std::abs(*sunset.utcOffsetSeconds) <= gloamer::kMaxUtcOffsetSeconds);
    // A time taken is within the day: hours first, below 24.
    FUZZ_CHECK(sunset.time.size() >= 4 && sunset.time.size() <= 8);
    FUZZ_CHECK(sunset.time[1] == ':' || (sunset.time.substr(0, 2) < "24"));
    FUZZ_CHECK(gloamer::meansNoSunset(sunset.time) ==
               (sunset.time.find_first_not_of("0:") == std::string::npos));
    // Whatever the offset and date, the computer's clock gives a time of day.
    const std::string local = gloamer::onComputerClock(sunset, 1'800'000'000'000'000);
    FUZZ_CHECK(local == sunset.time || local.size() == 5 || local.size() == 8);
  } catch (const gloamer::SunsetReplyError&) {
    // Every way a reply can fail is one of these two kinds; anything else escapes and aborts.
  } catch (const gloamer::SunsetApiError&) {
  }
  return 0;
}
