#pragma once

// The preference file's form: one compact JSON object, UTF-8 without a BOM.
// Reading keeps member order and the lexical kind of numbers (a decimal point
// or an exponent makes a floating value, plain digits a whole number); writing
// is our own, because floating values follow the number-writing rule (52 is
// written 52.0) and strings escape only what JSON requires, and because a
// member the program has not set goes back as the file held it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// A settings file's members, in their order. A member read from a file keeps
// its text there, every token as it stood without the white space between
// them, until the program sets it, and is written back with that text: a
// number keeps its digits where a double cannot hold them, a string its
// escapes, whatever the program makes of their values.
class SettingsMembers {
 public:
  struct Member {
    std::string name;
    // What typed reads take. Null in place of a number beyond the range of
    // a double, so that such a number costs only the member holding it.
    SettingsJson value;
    // The member as the file held it ("name":value); empty once set.
    std::string text;
    // The member's own value was a number beyond the range of a double.
    bool beyondRange = false;
    bool operator==(const Member&) const = default;
  };

  // nullptr when no member has that name.
  const Member* find(const std::string& name) const;
  // Takes the member's place when there is one, else is appended; the text
  // the file held for it goes.
  void set(const std::string& name, SettingsJson value);

  std::vector<Member>::const_iterator begin() const { return members_.begin(); }
  std::vector<Member>::const_iterator end() const { return members_.end(); }
  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  bool operator==(const SettingsMembers& other) const { return members_ == other.members_; }

 private:
  friend SettingsMembers decodeSettingsFile(std::string_view content);
  std::vector<Member> members_;
  std::unordered_map<std::string, size_t> index_;
};

// The members of a file's content. Empty content, or JSON whose top value is
// not an object, gives none. Of members named twice, the last one counts, in
// the place of the first. Throws SettingsFileError when the content is not
// UTF-8, not JSON, or nested deeper than kMaxSettingsDepth.
SettingsMembers decodeSettingsFile(std::string_view content);

// The file's text for its members: each with the text the file held for it,
// or, once set, in the file form.
std::string encodeSettingsFile(const SettingsMembers& members);

// One value in the file form. Throws SettingsFileError for a floating value
// that is not finite or a string that is not UTF-8: JSON has no form for
// either.
std::string encodeSettingsValue(const SettingsJson& value);

// Typed reads of one member: absent gives nullopt; a value of another kind,
// null among them, throws PreferenceKindError, which tells a null that
// stands for a number beyond the range as that. The one conversion: a
// floating read takes a whole number as that number. A whole-number read
// takes no floating value, not even an integral one.
std::optional<double> readFloatingMember(const SettingsMembers& members, const std::string& name);
std::optional<int64_t> readWholeMember(const SettingsMembers& members, const std::string& name);
std::optional<std::string> readTextMember(const SettingsMembers& members, const std::string& name);
std::optional<bool> readTruthMember(const SettingsMembers& members, const std::string& name);

}  // namespace gloamer
