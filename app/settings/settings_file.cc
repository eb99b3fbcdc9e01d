/*
 * Turns the settings file's bytes into a list of members with a name index, and such a list back
 * into one JSON object. Decoding keeps, beside each parsed value, the member's own text from the
 * file. Encoding writes that text back while it is kept, so a member that was not set since goes
 * back with the digits it had; set() drops the text, and from then on the value itself is encoded.
 * The typed readers look a name up in the same list, give nullopt when it is absent and throw when
 * its value is of another kind.
 */
#include "app/settings/settings_file.h"

#include <cmath>
#include <limits>
#include <vector>

#include "app/text/json_text.h"
#include "app/text/number_text.h"
#include "app/text/utf8_text.h"

namespace gloamer {

// The pointer leads into members_, so it is good only until the list is next changed.
const SettingsMembers::Member* SettingsMembers::find(const std::string& name) const {
  const auto found = index_.find(name);
  return found != index_.end() ? &members_[found->second] : nullptr;
}

void SettingsMembers::set(const std::string& name, SettingsJson value) {
  // members_.size() is the position the new member is about to take, so index_ and members_ must
  // grow together. A name already there keeps its position, and with it its place in the file.
  const auto [found, added] = index_.try_emplace(name, members_.size());
  if (added) {
    members_.push_back({name, std::move(value), {}, false});
    return;
  }
  Member& member = members_[found->second];
  member.value = std::move(value);
  // encodeSettingsFile prefers the kept text to the value: left here, it would write the old
  // setting back.
  member.text.clear();
  member.beyondRange = false;
}

SettingsMembers decodeSettingsFile(std::string_view content) {
  if (!isValidUtf8(content)) {
    throw SettingsFileError("the file is not valid UTF-8");
  }
  // JSON has no place for one, and the parser would take it for the end of
  // the text, passing over whatever follows.
  if (content.find('\0') != std::string_view::npos) {
    throw SettingsFileError("the file is not valid JSON: it holds a NUL character");
  }
  const JsonTextScan scan = scanJsonText(content);
  // Refused before it is parsed: a deeper value overflows the stack the
  // first time it is copied.
  if (scan.deepest > kMaxSettingsDepth) {
    throw SettingsFileError("the file nests deeper than " + std::to_string(kMaxSettingsDepth) +
                            " levels");
  }
  SettingsMembers members;
  if (content.empty()) {
    return members;
  }
  std::string replaced;
  std::string_view text = content;
  if (!scan.beyondRange.empty()) {
    // The parser throws on a number such as 1e999, which would cost the user the whole file. A
    // null stands in for it during the parse, while the scan's positions still refer to content,
    // where the number's own digits are.
    replaced = withNullsBeyondRange(content, scan);
    text = replaced;
  }
  SettingsJson parsed;
  try {
    parsed = SettingsJson::parse(text.begin(), text.end());
  } catch (const SettingsJson::exception& e) {
    throw SettingsFileError(std::string("the file is not valid JSON: ") + e.what());
  }
  // Valid JSON of another shape, such as [1], gives an empty list and no error.
  if (!parsed.is_object()) {
    return members;
  }
  members.members_.reserve(parsed.size());
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    // The position is taken before the push_back; after it, every index would be one too high.
    members.index_.emplace(it.key(), members.members_.size());
    members.members_.push_back({it.key(), std::move(*it), {}, false});
  }
  // The text is JSON now, so the walk found each member whole; of a name
  // given twice the last counts, as in the parse.
  auto number = scan.beyondRange.begin();
  for (const JsonMemberSpan& span : scan.members) {
    // Its own value is such a number when one at the top object's level
    // stands in it; both lists are in the text's order.
    bool beyondRange = false;
    // The cursor only moves forward, so one pass serves all members. In {"a":1e999,"b":[1e999]}
    // the numbers begin at 5 and 16 and the spans are 1 to 10 and 11 to 22: the first marks a,
    // while the second, nested and so without a member name, leaves b unmarked.
    for (; number != scan.beyondRange.end() && number->begin < span.end; ++number) {
      beyondRange = beyondRange || (number->begin >= span.begin && !number->member.empty());
    }
    const auto name = SettingsJson::parse(span.name, nullptr, false);
    const auto found =
        name.is_string() ? members.index_.find(name.get<std::string>()) : members.index_.end();
    if (found == members.index_.end()) {
      throw SettingsFileError("a member of the file was not found where it stands");
    }
    SettingsMembers::Member& member = members.members_[found->second];
    // The span covers name, colon and value, as the encoder relies on. Both fields are
    // overwritten, not merged: for {"a":1e999,"a":2} the second span leaves the text "a":2 and
    // clears the mark.
    member.text = withoutWhiteSpace(content.substr(span.begin, span.end - span.begin));
    member.beyondRange = beyondRange;
  }
  return members;
}

namespace {

void appendString(std::string& out, const std::string& text) {
  if (!isValidUtf8(text)) {
    throw SettingsFileError("a text is not valid UTF-8");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void appendScalar(std::string& out, const SettingsJson& value) {
  switch (value.type()) {
    case SettingsJson::value_t::null:
      out += "null";
      break;
    case SettingsJson::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case SettingsJson::value_t::number_integer:
      out += std::to_string(value.get<int64_t>());
      break;
    // Kept apart from the signed case because values above the signed 64-bit maximum exist only in
    // this kind.
    case SettingsJson::value_t::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      break;
    case SettingsJson::value_t::number_float: {
      const double number = value.get<double>();
      // The store encodes before it replaces the file, so this throw leaves the file on disk
      // untouched and the write completes with false.
      if (!std::isfinite(number)) {
        throw SettingsFileError("JSON has no form for " + writeNumber(number));
      }
      out += writeNumber(number);
      break;
    }
    case SettingsJson::value_t::string:
      appendString(out, value.get_ref<const std::string&>());
      break;
    default:
      throw SettingsFileError(std::string("a value of kind ") + value.type_name() +
                              " cannot be written");
  }
}

void appendValue(std::string& out, const SettingsJson& value) {
  // Iterative, so that writing adds no recursion of its own; the reader
  // bounds how deep a value from a file can be.
  struct Level {
    SettingsJson::const_iterator next;
    SettingsJson::const_iterator end;
    bool object;
    bool first = true;
  };
  std::vector<Level> levels;
  // pending is the value to write next; null means to go on with the innermost open level. For
  // {"a":[1,2]} the object opens, "a": is written and the array becomes pending; it opens a second
  // level, writes 1,2 and closes, then the object closes and the empty stack ends the loop.
  const SettingsJson* pending = &value;
  for (;;) {
    if (pending != nullptr) {
      if (pending->is_object() || pending->is_array()) {
        out += pending->is_object() ? '{' : '[';
        levels.push_back({pending->cbegin(), pending->cend(), pending->is_object()});
      } else {
        appendScalar(out, *pending);
      }
      pending = nullptr;
    }
    if (levels.empty()) {
      return;
    }
    Level& level = levels.back();
    if (level.next == level.end) {
      out += level.object ? '}' : ']';
      levels.pop_back();
      continue;
    }
    if (!level.first) {
      out += ',';
    }
    level.first = false;
    if (level.object) {
      appendString(out, level.next.key());
      out += ':';
    }
    // pending points into the value, not into levels, so it survives a push_back that moves them.
    // The iterator steps on before the child is entered, so this level resumes at the following
    // element.
    pending = &*level.next;
    ++level.next;
  }
}

}  // namespace

std::string encodeSettingsValue(const SettingsJson& value) {
  std::string out;
  appendValue(out, value);
  return out;
}

std::string encodeSettingsFile(const SettingsMembers& members) {
  std::string out = "{";
  for (const SettingsMembers::Member& member : members) {
    // A size of 1 is the opening brace alone: no member is written yet, so no comma is due.
    if (out.size() > 1) {
      out += ',';
    }
    // The text already holds the name and colon. It also saves a number beyond range, whose value
    // in memory is only null.
    if (!member.text.empty()) {
      out += member.text;
      continue;
    }
    appendString(out, member.name);
    out += ':';
    appendValue(out, member.value);
  }
  out += '}';
  return out;
}

namespace {

std::string kindOf(const SettingsJson& value) {
  switch (value.type()) {
    case SettingsJson::value_t::number_float:
      return "a floating value";
    case SettingsJson::value_t::number_integer:
    case SettingsJson::value_t::number_unsigned:
      return "a whole number";
    case SettingsJson::value_t::string:
      return "a text";
    case SettingsJson::value_t::boolean:
      return "a truth value";
    case SettingsJson::value_t::array:
      return "an array";
    case SettingsJson::value_t::object:
      return "an object";
    case SettingsJson::value_t::null:
      return "null";
    default:
      return std::string("a value of kind ") + value.type_name();
  }
}

[[noreturn]] void wrongKind(const SettingsMembers::Member& member, const char* wanted) {
  // This null was put in by decodeSettingsFile; reporting it as null would contradict what the
  // user sees in the file.
  if (member.value.is_null() && member.beyondRange) {
    throw PreferenceKindError("preference \"" + member.name +
                              "\" holds a number beyond the range of a double");
  }
  throw PreferenceKindError("preference \"" + member.name + "\" holds " + kindOf(member.value) +
                            ", not " + wanted);
}

// A member's value when it is of the kind that accepts() takes.
template <typename T, typename Accepts>
std::optional<T> readMember(const SettingsMembers& members, const std::string& name,
                            Accepts accepts, const char* wanted) {
  const SettingsMembers::Member* member = members.find(name);
  if (member == nullptr) {
    return std::nullopt;
  }
  // A member holding null counts as present, so it throws here instead of passing for an absent
  // one.
  if (!accepts(member->value)) {
    wrongKind(*member, wanted);
  }
  return member->value.template get<T>();
}

}  // namespace

std::optional<double> readFloatingMember(const SettingsMembers& members, const std::string& name) {
  // A whole number is taken too: a person or another program writes 52 for
  // 52.0, and refusing it would lose the setting.
  return readMember<double>(
      members, name, [](const SettingsJson& v) { return v.is_number(); }, "a number");
}

std::optional<int64_t> readWholeMember(const SettingsMembers& members, const std::string& name) {
  const SettingsMembers::Member* member = members.find(name);
  // is_number_integer() accepts unsigned values too, and get<int64_t>() would wrap them:
  // 9223372036854775808 would come out negative. A value of 30.0 is a floating one and is refused
  // below.
  if (member != nullptr && member->value.is_number_unsigned() &&
      member->value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    throw PreferenceKindError("preference \"" + name +
                              "\" holds a whole number beyond the signed 64-bit range");
  }
  return readMember<int64_t>(
      members, name, [](const SettingsJson& v) { return v.is_number_integer(); }, "a whole number");
}

std::optional<std::string> readTextMember(const SettingsMembers& members, const std::string& name) {
  return readMember<std::string>(
      members, name, [](const SettingsJson& v) { return v.is_string(); }, "a text");
}

std::optional<bool> readTruthMember(const SettingsMembers& members, const std::string& name) {
  return readMember<bool>(
      members, name, [](const SettingsJson& v) { return v.is_boolean(); }, "a truth value");
}

}  // namespace gloamer
