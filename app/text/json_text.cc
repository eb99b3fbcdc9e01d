#include "app/text/json_text.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/text/number_text.h"

namespace gloamer {

namespace {

bool isNumberChar(char c) {
  return isAsciiDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether token is a JSON number whose value is beyond the range of a double:
// nlohmann's parser refuses the whole text for one. A value too small for a
// double reads as zero there, and is no concern here. Only JSON's own form
// counts, so that no text the parse would refuse becomes JSON by the
// replacement.
bool beyondDoubleRange(std::string_view token) {
  size_t at = 0;
  const auto digits = [&] {
    const size_t from = at;
    while (at < token.size() && isAsciiDigit(token[at])) {
      ++at;
    }
    return at - from;
  };
  const auto take = [&](std::string_view chars) {
    if (at < token.size() && chars.find(token[at]) != std::string_view::npos) {
      ++at;
      return true;
    }
    return false;
  };
  take("-");
  const size_t wholeAt = at;
  const size_t whole = digits();
  if (whole == 0 || (whole > 1 && token[wholeAt] == '0')) {
    return false;
  }
  if (take(".") && digits() == 0) {
    return false;
  }
  if (take("eE")) {
    take("+-");
    if (digits() == 0) {
      return false;
    }
  }
  if (at != token.size()) {
    return false;
  }
  const std::optional<double> value = readNumber(token);
  return value && std::isinf(*value);
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Follows a text character by character, telling those of its strings.
class StringTracker {
 public:
  // Whether c, the next character, belongs to a string, its quotes included.
  bool take(char c) {
    if (!inString_) {
      inString_ = c == '"';
      return inString_;
    }
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      inString_ = false;
    }
    return true;
  }
  bool inString() const { return inString_; }

 private:
  bool inString_ = false;
  bool escaped_ = false;
};

}  // namespace

JsonTextScan scanJsonText(std::string_view content) {
  JsonTextScan scan;
  int depth = 0;
  StringTracker strings;
  size_t stringBegin = 0;
  std::string_view lastString;
  std::string_view member;
  // Where the member of the top object under way begins; npos between
  // members.
  size_t memberBegin = std::string_view::npos;
  // Just past the last character that is no white space between tokens.
  size_t tokenEnd = 0;
  for (size_t at = 0; at < content.size(); ++at) {
    const char c = content[at];
    const bool opens = !strings.inString();
    if (strings.take(c)) {
      if (opens) {
        stringBegin = at;
        if (depth == 1 && memberBegin == std::string_view::npos) {
          memberBegin = at;
        }
      } else if (!strings.inString()) {
        lastString = content.substr(stringBegin, at + 1 - stringBegin);
      }
      tokenEnd = at + 1;
      continue;
    }
    if (isWhiteSpace(c)) {
      continue;
    }
    if (depth == 1 && (c == ',' || c == '}') && memberBegin != std::string_view::npos) {
      scan.members.push_back({memberBegin, tokenEnd, member});
      memberBegin = std::string_view::npos;
    }
    if (c == '[' || c == '{') {
      scan.deepest = std::max(scan.deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (depth == 1 && c == ':') {
      member = lastString;
    } else if (depth == 1 && c == ',') {
      member = {};
    } else if (c == '-' || isAsciiDigit(c)) {
      size_t end = at + 1;
      while (end < content.size() && isNumberChar(content[end])) {
        ++end;
      }
      if (beyondDoubleRange(content.substr(at, end - at))) {
        scan.beyondRange.push_back({at, end - at, depth == 1 ? member : std::string_view()});
      }
      at = end - 1;
    }
    tokenEnd = at + 1;
  }
  return scan;
}

std::string withNullsBeyondRange(std::string_view content, const JsonTextScan& scan) {
  std::string replaced;
  replaced.reserve(content.size());
  size_t copied = 0;
  for (const NumberBeyondRange& number : scan.beyondRange) {
    replaced.append(content.substr(copied, number.begin - copied));
    replaced += "null";
    replaced.append(number.size - 4, ' ');
    copied = number.begin + number.size;
  }
  replaced.append(content.substr(copied));
  return replaced;
}

std::set<std::string> membersBeyondRange(const JsonTextScan& scan) {
  std::set<std::string> names;
  for (const NumberBeyondRange& number : scan.beyondRange) {
    const auto name = nlohmann::json::parse(number.member, nullptr, false);
    if (name.is_string()) {
      names.insert(name.get<std::string>());
    }
  }
  return names;
}

std::string withoutWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  StringTracker strings;
  for (const char c : text) {
    if (strings.take(c) || !isWhiteSpace(c)) {
      out += c;
    }
  }
  return out;
}

}  // namespace gloamer
