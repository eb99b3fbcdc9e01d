/*
 * Decides from two environment values handed in, the desktop name first and the shell's session
 * mode only when that does not settle it.
 */
#include "app/location/location_variant.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace gloamer {

bool useGnomeLocationVariant(const char* xdgCurrentDesktop, const char* gnomeShellSessionMode) {
  if (xdgCurrentDesktop != nullptr) {
    std::string upper(xdgCurrentDesktop);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // A substring match, so "ubuntu:GNOME" counts too.
    if (upper.find("GNOME") != std::string::npos) {
      return true;
    }
  }
  return gnomeShellSessionMode != nullptr && gnomeShellSessionMode[0] != '\0';
}

}  // namespace gloamer
