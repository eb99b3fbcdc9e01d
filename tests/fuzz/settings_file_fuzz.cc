// The settings file reader on arbitrary content: it either refuses the
// content with SettingsFileError or gives members whose typed reads take or
// refuse them cleanly (a null, also one in place of a number beyond the
// range of a double, by none of them), each of which keeps the text it stood
// in, and which are written back in a form that reads back to the same
// members, as they came and once the program has set them all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/settings/settings_file.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gloamer;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  SettingsMembers members;
  try {
    members = decodeSettingsFile(content);
  } catch (const SettingsFileError&) {
    return 0;
  }
  SettingsMembers set;
  for (const SettingsMembers::Member& member : members) {
    FUZZ_CHECK(members.find(member.name) == &member);
    FUZZ_CHECK(!member.text.empty() && member.text.size() <= content.size());
    FUZZ_CHECK(!member.beyondRange || member.value.is_null());
    int taken = 0;
    const auto attempt = [&](auto read) {
      try {
        (void)read(members, member.name);
        ++taken;
      } catch (const PreferenceKindError&) {
      }
    };
    attempt(readFloatingMember);
    attempt(readWholeMember);
    attempt(readTextMember);
    attempt(readTruthMember);
    // No value is of two kinds, but a floating read takes a whole number too.
    FUZZ_CHECK(taken <= (member.value.is_number_integer() ? 2 : 1));
    FUZZ_CHECK(taken == 0 || !member.value.is_null());
    set.set(member.name, member.value);
  }
  const std::string written = encodeSettingsFile(members);
  FUZZ_CHECK(written.size() <= content.size() || members.empty());
  FUZZ_CHECK(decodeSettingsFile(written) == members);
  FUZZ_CHECK(encodeSettingsFile(decodeSettingsFile(written)) == written);
  // In the program's own form, every value reads back as it was set.
  const SettingsMembers again = decodeSettingsFile(encodeSettingsFile(set));
  FUZZ_CHECK(again.size() == set.size());
  for (const SettingsMembers::Member& member : set) {
    const SettingsMembers::Member* read = again.find(member.name);
    FUZZ_CHECK(read != nullptr && read->value == member.value);
  }
  return 0;
}
