#pragma once

// The forecast service's request for a position, and from its reply to the
// sunset time of day: the media type of the body, its charset, strict
// decoding, and the one value read from the JSON. No I/O here, so every byte
// sequence can be tried on it.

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

// The time part of reply["daily"]["sunset"][0]: the piece after its first "T",
// up to the next "T" or the end. Throws SunsetReplyError for a body that does
// not decode, is not JSON, or lacks that string or its "T".
std::string sunsetTimeFromReply(std::string_view body, std::optional<std::string_view> contentType);

// The service never leaves the sunset out: where the sun neither sets nor
// rises it gives midnight instead (the day's own under polar night, the next
// day's under the midnight sun, 1970-01-01 from older servers). A real sunset
// past midnight carries its minutes (00:04 in Reykjavik in June).
inline bool meansNoSunset(std::string_view time) { return time == "00:00"; }

}  // namespace gloamer
