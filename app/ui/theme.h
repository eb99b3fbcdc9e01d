#pragma once

// The Material 3 colour scheme of the app (light, generated from the seed
// #FF5722) and the style sheet that paints the toolkit layer with it.

#include <gtk/gtk.h>

#include <string>

#include "app/ui/type_scale.h"

namespace gloamer::theme {

struct ColorScheme {
#define COLOR_ROLE(name, hex) const char* name = hex;
#include "app/ui/color_scheme.inc"
#undef COLOR_ROLE
};

inline constexpr ColorScheme kScheme{};

// A scheme colour (as "#RRGGBB") with the given opacity, for custom drawing.
GdkRGBA rgba(const char* hex, double alpha = 1.0);

// Installs the app's style sheet on the default screen once; the light scheme
// serves whatever the desktop prefers.
void install();

// Begins, off the main thread, the text work of the first frame for the
// type scale's faces and the characters of `texts`, which the window shows
// (see text_warmup.h); the app's root adopts its result.
void warmUpText(const std::string& texts);

// The options a field's label is drawn with, from those of the text around
// it (null for the defaults); the caller destroys them. Unhinted metrics keep
// the letter spacing even while the label changes size.
cairo_font_options_t* fieldLabelFontOptions(const cairo_font_options_t* text);

// Renders the text below root as GNOME does (grayscale antialiasing, slight
// hinting, unhinted metrics) while the desktop gives no font settings of its
// own, and with the desktop's while it does; follows changes, and measures
// everything again when the text resolution changes.
void followDesktopFontOptions(GtkWidget* root);

// The style sheet text, for inspection in tests.
const char* css();

}  // namespace gloamer::theme
