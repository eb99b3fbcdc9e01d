#include "app/settings/settings_file.h"

#include <cmath>
#include <limits>
#include <vector>

#include "app/text/json_text.h"
#include "app/text/number_text.h"
#include "app/text/utf8_text.h"

namespace gloamer {

SettingsJson decodeSettingsFile(std::string_view content, OutOfRangeMembers* outOfRange) {
  if (!isValidUtf8(content)) {
    throw SettingsFileError("the file is not valid UTF-8");
  }
  const JsonTextScan scan = scanJsonText(content);
  // Refused before it is parsed: a deeper value overflows the stack the
  // first time it is copied.
  if (scan.deepest > kMaxSettingsDepth) {
    throw SettingsFileError("the file nests deeper than " + std::to_string(kMaxSettingsDepth) +
                            " levels");
  }
  if (content.empty()) {
    return SettingsJson::object();
  }
  std::string replaced;
  std::string_view text = content;
  if (!scan.beyondRange.empty()) {
    replaced = withNullsBeyondRange(content, scan);
    text = replaced;
  }
  SettingsJson parsed;
  try {
    parsed = SettingsJson::parse(text.begin(), text.end());
  } catch (const SettingsJson::exception& e) {
    throw SettingsFileError(std::string("the file is not valid JSON: ") + e.what());
  }
  if (!parsed.is_object()) {
    return SettingsJson::object();
  }
  if (outOfRange != nullptr) {
    outOfRange->merge(membersBeyondRange(scan));
  }
  return parsed;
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
    case SettingsJson::value_t::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      break;
    case SettingsJson::value_t::number_float: {
      const double number = value.get<double>();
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

}  // namespace

std::string encodeSettingsFile(const SettingsJson& value) {
  // Iterative, so that writing adds no recursion of its own; the reader
  // bounds how deep a value from a file can be.
  struct Level {
    SettingsJson::const_iterator next;
    SettingsJson::const_iterator end;
    bool object;
    bool first = true;
  };
  std::vector<Level> levels;
  std::string out;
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
      return out;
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
    pending = &*level.next;
    ++level.next;
  }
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

[[noreturn]] void wrongKind(const std::string& name, const SettingsJson& value, const char* wanted,
                            const OutOfRangeMembers* outOfRange) {
  if (value.is_null() && outOfRange != nullptr && outOfRange->count(name) != 0) {
    throw PreferenceKindError("preference \"" + name +
                              "\" holds a number beyond the range of a double");
  }
  throw PreferenceKindError("preference \"" + name + "\" holds " + kindOf(value) + ", not " +
                            wanted);
}

// A member's value when it is of the kind that accepts() takes.
template <typename T, typename Accepts>
std::optional<T> readMember(const SettingsJson& object, const std::string& name,
                            const OutOfRangeMembers* outOfRange, Accepts accepts,
                            const char* wanted) {
  const auto found = object.find(name);
  if (found == object.end()) {
    return std::nullopt;
  }
  if (!accepts(*found)) {
    wrongKind(name, *found, wanted, outOfRange);
  }
  return found->template get<T>();
}

}  // namespace

std::optional<double> readFloatingMember(const SettingsJson& object, const std::string& name,
                                         const OutOfRangeMembers* outOfRange) {
  // A whole number is taken too: a person or another program writes 52 for
  // 52.0, and refusing it would lose the setting.
  return readMember<double>(
      object, name, outOfRange, [](const SettingsJson& v) { return v.is_number(); }, "a number");
}

std::optional<int64_t> readWholeMember(const SettingsJson& object, const std::string& name,
                                       const OutOfRangeMembers* outOfRange) {
  const auto found = object.find(name);
  if (found != object.end() && found->is_number_unsigned() &&
      found->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    throw PreferenceKindError("preference \"" + name +
                              "\" holds a whole number beyond the signed 64-bit range");
  }
  return readMember<int64_t>(
      object, name, outOfRange, [](const SettingsJson& v) { return v.is_number_integer(); },
      "a whole number");
}

std::optional<std::string> readTextMember(const SettingsJson& object, const std::string& name,
                                          const OutOfRangeMembers* outOfRange) {
  return readMember<std::string>(
      object, name, outOfRange, [](const SettingsJson& v) { return v.is_string(); }, "a text");
}

std::optional<bool> readTruthMember(const SettingsJson& object, const std::string& name,
                                    const OutOfRangeMembers* outOfRange) {
  return readMember<bool>(
      object, name, outOfRange, [](const SettingsJson& v) { return v.is_boolean(); },
      "a truth value");
}

}  // namespace gloamer
