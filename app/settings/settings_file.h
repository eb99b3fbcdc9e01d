#pragma once

// The preference file's form: one compact JSON object, UTF-8 without a BOM.
// Reading keeps member order and the lexical kind of numbers (a decimal point
// or an exponent makes a floating value, plain digits a whole number); writing
// is our own, because floating values follow the number-writing rule (52 is
// written 52.0) and strings escape only what JSON requires.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gloamer {

using SettingsJson = nlohmann::ordered_json;

// The content cannot serve as a settings file (or a map cannot be written as one).
class SettingsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A member holds a value of another kind than the read asks for.
class PreferenceKindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects a file may hold, the top value
// counting as one level. The JSON values recurse when they are copied, so a
// deeper file would overflow the stack; real files nest two or three levels.
inline constexpr int kMaxSettingsDepth = 512;

// The names of members that a decoding read as null in place of a number
// beyond the range of a double, for typed reads to say so.
using OutOfRangeMembers = std::set<std::string>;

// The members of a file's content. Empty content, or JSON whose top value is
// not an object, gives an empty object. A number beyond the range of a double
// (1e400), at any depth, is read as null, so that it costs only the member
// holding it; each member that held one itself is added to outOfRange when
// given. Throws SettingsFileError when the content is not UTF-8, not JSON, or
// nested deeper than kMaxSettingsDepth.
SettingsJson decodeSettingsFile(std::string_view content, OutOfRangeMembers* outOfRange = nullptr);

// The file's text for a value (normally an object). Throws SettingsFileError
// for a floating value that is not finite or a string that is not UTF-8:
// JSON has no form for either.
std::string encodeSettingsFile(const SettingsJson& value);

// Typed reads of one member of an object: absent gives nullopt; a value of
// another kind, null among them, throws PreferenceKindError, which tells a
// null listed in outOfRange as the number it stands for. The one conversion:
// a floating read takes a whole number as that number. A whole-number read
// takes no floating value, not even an integral one.
std::optional<double> readFloatingMember(const SettingsJson& object, const std::string& name,
                                         const OutOfRangeMembers* outOfRange = nullptr);
std::optional<int64_t> readWholeMember(const SettingsJson& object, const std::string& name,
                                       const OutOfRangeMembers* outOfRange = nullptr);
std::optional<std::string> readTextMember(const SettingsJson& object, const std::string& name,
                                          const OutOfRangeMembers* outOfRange = nullptr);
std::optional<bool> readTruthMember(const SettingsJson& object, const std::string& name,
                                    const OutOfRangeMembers* outOfRange = nullptr);

}  // namespace gloamer
