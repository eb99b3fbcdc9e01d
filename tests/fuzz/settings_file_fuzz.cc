// The settings file reader on arbitrary content: it either refuses the
// content with SettingsFileError or gives an object whose members typed
// reads take or refuse cleanly (a null, also one in place of a number beyond
// the range of a double, by none of them), and which is written back in a
// form that reads back to the same members.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/settings/settings_file.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gloamer;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  SettingsJson members;
  OutOfRangeMembers outOfRange;
  try {
    members = decodeSettingsFile(content, &outOfRange);
  } catch (const SettingsFileError&) {
    return 0;
  }
  FUZZ_CHECK(members.is_object());
  for (const std::string& name : outOfRange) {
    FUZZ_CHECK(members.contains(name));
  }
  for (auto member = members.cbegin(); member != members.cend(); ++member) {
    const std::string& name = member.key();
    int taken = 0;
    const auto attempt = [&](auto read) {
      try {
        (void)read(members, name, &outOfRange);
        ++taken;
      } catch (const PreferenceKindError&) {
      }
    };
    attempt(readFloatingMember);
    attempt(readWholeMember);
    attempt(readTextMember);
    attempt(readTruthMember);
    // No value is of two kinds, but a floating read takes a whole number too.
    FUZZ_CHECK(taken <= (member->is_number_integer() ? 2 : 1));
    FUZZ_CHECK(taken == 0 || !member->is_null());
  }
  const std::string written = encodeSettingsFile(members);
  FUZZ_CHECK(decodeSettingsFile(written) == members);
  FUZZ_CHECK(encodeSettingsFile(decodeSettingsFile(written)) == written);
  return 0;
}
