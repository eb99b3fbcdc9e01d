#pragma once

// The forecast service's request for a position, and from its reply to the
// sunset time of day: the media type of the body, its charset, strict
// decoding, and the one value read from the JSON. No I/O here, so every byte
// sequence can be tried on it.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gloamer {

// The request URL for a position below baseUrl, coordinates by the
// number-writing rule.
std::string forecastUrl(std::string_view baseUrl, double latitude, double longitude);

// A reply that gives no sunset time; what() says why, for the user.
class SunsetReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MediaType {
  std::string type;     // lower case
  std::string subtype;  // lower case
  // In order of appearance; names lower case, values unquoted as sent.
  std::vector<std::pair<std::string, std::string>> parameters;

  // The value of the last parameter of that (lower-case) name.
  std::optional<std::string> parameter(std::string_view name) const;
};

// A Content-Type value read as an HTTP media type (type "/" subtype, then
// "; name=value" pairs with token or quoted-string values); nullopt when it
// does not have that form.
std::optional<MediaType> parseMediaType(std::string_view text);

enum class Charset { Utf8, Latin1, Ascii };

// The charset a body is decoded with. contentType is nullopt when the reply
// has no such header. Throws SunsetReplyError when the header does not parse.
Charset replyCharset(std::optional<std::string_view> contentType);

// The body as UTF-8 text. Throws SunsetReplyError on malformed UTF-8, or on a
// byte above 127 under US-ASCII.
std::string decodeBody(std::string_view body, Charset charset);

// A reply that gives a sunset, but not as the service writes one: a time of
// day that is no time of day, or an offset that is no number or one no place
// has. Reported as the
// service's own error, not the network's; what() says why.
class SunsetApiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first daily sunset of a reply, on the clock of the place it is for.
struct ReplySunset {
  std::string date;  // the piece before the first "T", as sent
  std::string time;  // the piece after it: H:MM or HH:MM, perhaps with :SS
  // The place's offset from UTC that the reply's times are in; none when
  // the reply does not give it.
  std::optional<int32_t> utcOffsetSeconds;
};

// The most a place's offset from UTC may be.
inline constexpr int32_t kMaxUtcOffsetSeconds = 18 * 3600;

// reply["daily"]["sunset"][0] split at its first "T" (the time runs to the
// next "T" or the end), and reply["utc_offset_seconds"]. Throws
// SunsetReplyError for a body that does not decode, is not JSON, or lacks
// that string or its "T"; SunsetApiError for a time that is not one or two
// digits, ":" and two digits (and perhaps ":" and two more) within the day,
// or an offset, when there is one, that is not a whole number of seconds
// within kMaxUtcOffsetSeconds (a number beyond a double's range among them).
ReplySunset sunsetFromReply(std::string_view body, std::optional<std::string_view> contentType);

// The sunset's time of day on this computer's clock (the process's local
// zone): the reply's own time where the place's offset is the computer's at
// that instant, or without an offset to tell; otherwise the same instant as
// HH:MM (with :SS when the reply gave seconds), which may fall on the
// computer's previous or next day. A date that does not read as YYYY-MM-DD
// is taken as the place's date at nowUs.
std::string onComputerClock(const ReplySunset& sunset, int64_t nowUs);

// The service never leaves the sunset out: where the sun neither sets nor
// rises it gives midnight instead (the day's own under polar night, the next
// day's under the midnight sun, 1970-01-01 from older servers). A real sunset
// past midnight carries its minutes (00:04 in Reykjavik in June). Midnight
// is told by its value, however written (0:00, 00:00, 00:00:00).
bool meansNoSunset(std::string_view time);

}  // namespace gloamer
