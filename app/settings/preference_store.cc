#include "app/settings/preference_store.h"

#include <cstdlib>
#include <stdexcept>

namespace gloamer {

std::string resolveDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] != '\0') {
    return xdg;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    throw std::runtime_error("neither XDG_DATA_HOME nor HOME is set");
  }
  return std::string(home) + "/.local/share";
}

PreferenceStore::PreferenceStore() = default;
PreferenceStore::~PreferenceStore() = default;

}  // namespace gloamer
