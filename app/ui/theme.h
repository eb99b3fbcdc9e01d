#pragma once

// The Material 3 colour scheme of the app (light, generated from the seed
// #FF5722) and the style sheet that paints the toolkit layer with it.

#include <gtk/gtk.h>

namespace gloamer::theme {

struct ColorScheme {
#define COLOR_ROLE(name, hex) const char* name = hex;
#include "app/ui/color_scheme.inc"
#undef COLOR_ROLE
};

inline constexpr ColorScheme kScheme{};

// Installs the app's style sheet on the default screen once; the light scheme
// serves whatever the desktop prefers.
void install();

// The style sheet text, for inspection in tests.
const char* css();

}  // namespace gloamer::theme
