// Fuzzes the settings file reader: any content either fails to decode with
// SettingsFileError or decodes to an object that is written back in a form
// that decodes to the same members, and typed reads of it never misbehave.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gloamer;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  SettingsJson members;
  try {
    members = decodeSettingsFile(content);
  } catch (const SettingsFileError&) {
    return 0;
  }
  if (!members.is_object()) {
    std::abort();
  }
  for (const auto& [name, value] : members.items()) {
    try {
      (void)readFloatingMember(members, name);
      (void)readWholeMember(members, name);
      (void)readTextMember(members, name);
      (void)readTruthMember(members, name);
    } catch (const PreferenceKindError&) {
    }
  }
  // Every member read from a file must be written back, and read back alike.
  const std::string written = encodeSettingsFile(members);
  if (decodeSettingsFile(written) != members) {
    std::abort();
  }
  return 0;
}
