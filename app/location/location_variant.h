#pragma once

namespace gloamer {

// The GNOME location variant serves when XDG_CURRENT_DESKTOP names GNOME in
// any letter case, or when GNOME_SHELL_SESSION_MODE is set and not empty.
// Either argument may be null (unset).
bool useGnomeLocationVariant(const char* xdgCurrentDesktop, const char* gnomeShellSessionMode);

}  // namespace gloamer
