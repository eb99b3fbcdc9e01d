#include "app/lookup/sunset_reply.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/text/json_text.h"
#include "app/text/number_text.h"
#include "app/text/utf8_text.h"

namespace gloamer {

namespace {

// Works on ASCII letters alone, whatever the locale, so bytes above 127 pass through unchanged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = asciiLower(c);
  }
  return out;
}

bool isTokenChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    return true;
  }
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A cursor over a header value, with the pieces of the media-type grammar.
class MediaTypeReader {
 public:
  explicit MediaTypeReader(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  // Moves the cursor only on a match, so a caller can test for one character and then try another
  // at the same place.
  bool take(char c) {
    if (atEnd() || text_[pos_] != c) {
      return false;
    }
    ++pos_;
    return true;
  }
  bool next(char c) const { return !atEnd() && text_[pos_] == c; }

  void skipWhitespace() {
    while (!atEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }

  // One or more token characters; empty when there are none.
  std::string_view token() {
    const size_t start = pos_;
    while (!atEnd() && isTokenChar(static_cast<unsigned char>(text_[pos_]))) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // A quoted string after its opening quote, unescaped; nullopt when it is
  // unterminated or holds a character that may not stand there.
  std::optional<std::string> quotedRest() {
    std::string value;
    while (!atEnd()) {
      auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') {
        return value;
      }
      if (c == '\\') {
        if (atEnd()) {
          return std::nullopt;
        }
        // The escaped character is past the quote test already, so a\"b yields a"b instead of
        // ending at the inner quote.
        c = static_cast<unsigned char>(text_[pos_++]);
      }
      // Plain and escaped characters alike: tab, space, visible ASCII, obs-text.
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        return std::nullopt;
      }
      value.push_back(static_cast<char>(c));
    }
    return std::nullopt;
  }

 private:
  // A view, not a copy: the text must outlive the reader and the views token() returns. pos_ never
  // goes beyond its size.
  std::string_view text_;
  size_t pos_ = 0;
};

// Both tables are in lower case because replyCharset lowers the name before it compares.
constexpr std::array<std::string_view, 2> kUtf8Names = {"utf-8", "csutf8"};
constexpr std::array<std::string_view, 11> kAsciiNames = {
    "us-ascii",         "ascii",     "us",     "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986",
    "iso_646.irv:1991", "iso646-us", "ibm367", "cp367",    "csascii"};

struct TimeOfDay {
  int hour;
  int minute;
  int second;
  bool hasSeconds;
};

// The number of the digits text[from, from + count), or -1 when they are not all digits.
int digitsAt(std::string_view text, size_t from, size_t count) {
  if (from + count > text.size()) {
    return -1;
  }
  int value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (!isAsciiDigit(text[i])) {
      return -1;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// H:MM or HH:MM, perhaps followed by :SS, each within the day (hour 0 to
// 23, minute and second 0 to 59); nothing else.
std::optional<TimeOfDay> readTime(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon != 1 && colon != 2) {
    return std::nullopt;
  }
  const int hour = digitsAt(text, 0, colon);
  const int minute = digitsAt(text, colon + 1, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
    return std::nullopt;
  }
  const size_t rest = colon + 3;
  if (text.size() == rest) {
    return TimeOfDay{hour, minute, 0, false};
  }
  const int second = text[rest] == ':' ? digitsAt(text, rest + 1, 2) : -1;
  if (second < 0 || second > 59 || text.size() != rest + 3) {
    return std::nullopt;
  }
  return TimeOfDay{hour, minute, second, true};
}

// YYYY-MM-DD, a real date, into the date fields of parts.
bool readDate(std::string_view text, std::tm& parts) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return false;
  }
  const int year = digitsAt(text, 0, 4);
  const int month = digitsAt(text, 5, 2);
  const int day = digitsAt(text, 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) {
    return false;
  }
  std::tm check{};
  check.tm_year = year - 1900;
  check.tm_mon = month - 1;
  check.tm_mday = day;
  const time_t midnight = timegm(&check);
  gmtime_r(&midnight, &check);
  if (check.tm_mday != day) {  // the 31st of a shorter month
    return false;
  }
  parts = check;
  return true;
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names) {
    if (n == name) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string forecastUrl(std::string_view baseUrl, double latitude, double longitude) {
  // Coordinates keep a decimal point even when whole: 52 is written as 52.0. baseUrl must not end
  // in a slash, as the path brings its own.
  return std::string(baseUrl) + "/v1/forecast?latitude=" + writeNumber(latitude) +
         "&longitude=" + writeNumber(longitude) + "&daily=sunset&timezone=auto&forecast_days=1";
}

std::optional<std::string> MediaType::parameter(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [key, value] : parameters) {
    if (key == name) {
      // No early exit, so a later duplicate wins: "a/b;charset=us-ascii;charset=utf-8" gives
      // utf-8.
      found = value;
    }
  }
  return found;
}

std::optional<MediaType> parseMediaType(std::string_view text) {
  MediaTypeReader in(text);
  MediaType media;
  in.skipWhitespace();
  media.type = asciiLower(in.token());
  if (media.type.empty() || !in.take('/')) {
    return std::nullopt;
  }
  media.subtype = asciiLower(in.token());
  if (media.subtype.empty()) {
    return std::nullopt;
  }
  for (;;) {
    in.skipWhitespace();
    if (in.atEnd()) {
      return media;
    }
    if (!in.take(';')) {
      return std::nullopt;
    }
    in.skipWhitespace();
    // Empty parameters ("a/b;;c=d", "a/b;") are allowed by the grammar.
    if (in.atEnd() || in.next(';')) {
      // The cursor stands at the end or on the next semicolon, so the next round returns or
      // consumes it and the loop always advances.
      continue;
    }
    std::string name = asciiLower(in.token());
    // No space is skipped around the equals sign, so "charset = utf-8" makes the whole header
    // fail.
    if (name.empty() || !in.take('=')) {
      return std::nullopt;
    }
    std::string value;
    if (in.take('"')) {
      auto quoted = in.quotedRest();
      if (!quoted) {
        return std::nullopt;
      }
      value = std::move(*quoted);
    } else {
      value = std::string(in.token());
      // A bare value must have at least one character, while a quoted one may be empty.
      if (value.empty()) {
        return std::nullopt;
      }
    }
    media.parameters.emplace_back(std::move(name), std::move(value));
  }
}

Charset replyCharset(std::optional<std::string_view> contentType) {
  const auto media = parseMediaType(contentType.value_or("application/octet-stream"));
  if (!media) {
    throw SunsetReplyError("the reply's Content-Type is not a media type");
  }
  const auto charset = media->parameter("charset");
  if (!charset) {
    // Without a charset parameter only application/json counts as UTF-8; text/json, for one, is
    // read as Latin1.
    return media->type == "application" && media->subtype == "json" ? Charset::Utf8
                                                                    : Charset::Latin1;
  }
  const std::string name = asciiLower(*charset);
  if (contains(kUtf8Names, name)) {
    return Charset::Utf8;
  }
  if (contains(kAsciiNames, name)) {
    return Charset::Ascii;
  }
  // The names of ISO-8859-1 itself ("iso-8859-1", "latin1", "cp819" ...) and
  // every name not listed alike.
  return Charset::Latin1;
}

std::string decodeBody(std::string_view body, Charset charset) {
  switch (charset) {
    case Charset::Utf8:
      if (!isValidUtf8(body)) {
        throw SunsetReplyError("the reply is not valid UTF-8");
      }
      return std::string(body);
    case Charset::Ascii:
      for (char c : body) {
        // The cast matters where char is signed: bytes above 127 would be negative there and pass
        // the test.
        if (static_cast<unsigned char>(c) > 127) {
          throw SunsetReplyError("the reply is not valid US-ASCII");
        }
      }
      return std::string(body);
    case Charset::Latin1:
      break;
  }
  std::string text;
  text.reserve(body.size());
  for (char c : body) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text.push_back(c);
    } else {
      // Latin1 bytes equal their code points, so two UTF-8 bytes hold each upper one: 0xE9 becomes
      // 0xC3 0xA9.
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

ReplySunset sunsetFromReply(std::string_view body, std::optional<std::string_view> contentType) {
  const std::string text = decodeBody(body, replyCharset(contentType));
  // JSON allows a number beyond a double's range, which would otherwise
  // refuse the whole reply as no JSON; it stands as null, its member noted.
  const JsonTextScan scan = scanJsonText(text);
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(
        std::string_view(scan.beyondRange.empty() ? text : withNullsBeyondRange(text, scan)));
  } catch (const nlohmann::json::parse_error& e) {
    throw SunsetReplyError("the reply is not JSON (at byte " + std::to_string(e.byte) + ")");
  } catch (const nlohmann::json::exception&) {
    throw SunsetReplyError("the reply is not JSON");
  }
  const auto daily = reply.find("daily");
  if (daily == reply.end() || !daily->is_object()) {
    throw SunsetReplyError("the reply has no daily data");
  }
  const auto sunset = daily->find("sunset");
  if (sunset == daily->end() || !sunset->is_array()) {
    throw SunsetReplyError("the reply has no sunset list");
  }
  if (sunset->empty()) {
    throw SunsetReplyError("the reply's sunset list is empty");
  }
  const nlohmann::json& first = sunset->front();
  if (!first.is_string()) {
    throw SunsetReplyError("the reply's first sunset is not a text");
  }
  const auto& value = first.get_ref<const std::string&>();
  const size_t start = value.find('T');
  if (start == std::string::npos) {
    throw SunsetReplyError("the reply's sunset has no time part");
  }
  const size_t end = value.find('T', start + 1);
  ReplySunset result{
      value.substr(0, start),
      value.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1),
      std::nullopt};
  // The field, the file and the alarm take it as a time of day; anything
  // else (a word, a page of text) would sit in all three and arm nothing.
  if (!readTime(result.time)) {
    throw SunsetApiError("the reply's sunset \"" + shortenText(result.time, 20) +
                         "\" is not a time of day");
  }
  const auto offset = reply.find("utc_offset_seconds");
  if (offset == reply.end()) {
    return result;
  }
  const char* const outOfRange =
      "the reply's utc_offset_seconds is not a whole number of seconds within \u00b118 h";
  if (offset->is_null() && membersBeyondRange(scan).contains("utc_offset_seconds")) {
    throw SunsetApiError(outOfRange);
  }
  // Taken as absent, another kind would leave the time on the place's clock
  // without a word.
  if (!offset->is_number()) {
    throw SunsetApiError("the reply's utc_offset_seconds is not a number");
  }
  const double seconds = offset->get<double>();
  if (!(std::fabs(seconds) <= kMaxUtcOffsetSeconds) || std::trunc(seconds) != seconds) {
    throw SunsetApiError(outOfRange);
  }
  result.utcOffsetSeconds = static_cast<int32_t>(seconds);
  return result;
}

bool meansNoSunset(std::string_view time) {
  const std::optional<TimeOfDay> read = readTime(time);
  return read && read->hour == 0 && read->minute == 0 && read->second == 0;
}

std::string onComputerClock(const ReplySunset& sunset, int64_t nowUs) {
  const std::optional<TimeOfDay> time = readTime(sunset.time);
  if (!sunset.utcOffsetSeconds || !time) {
    return sunset.time;
  }
  const int32_t offset = *sunset.utcOffsetSeconds;
  std::tm wall{};
  if (!readDate(sunset.date, wall)) {
    // The place's own date now.
    const time_t there = static_cast<time_t>(nowUs / 1'000'000) + offset;
    gmtime_r(&there, &wall);
  }
  wall.tm_hour = time->hour;
  wall.tm_min = time->minute;
  wall.tm_sec = time->second;
  // The place's wall clock read as if it were UTC, less its offset.
  const time_t instant = timegm(&wall) - offset;
  std::tm here{};
  if (localtime_r(&instant, &here) == nullptr || here.tm_gmtoff == offset) {
    return sunset.time;
  }
  char text[16];
  if (time->hasSeconds) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", here.tm_hour, here.tm_min, here.tm_sec);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", here.tm_hour, here.tm_min);
  }
  return text;
}

}  // namespace gloamer
