#pragma once

// The app's type scale, written once: the family and each size and weight the
// window's text is set in. The style sheet's font rules are written from it,
// the fields draw their labels in it, and the text warm-up loads exactly
// these faces.

#include <string>

namespace gloamer::theme {

inline constexpr const char* kTextFamily = "Roboto";

struct TextStyle {
  // In points, which follow the desktop's text scaling (gtk-xft-dpi) as px do
  // not: at 96 dpi 10.5pt is 14px.
  double points;
  int weight;
  // The style sheet's selectors for the text set in this face.
  const char* selectors;
};

// The app bar's title.
inline constexpr TextStyle kTitleLarge{16.5, 400, ".gloamer-app-bar"};
// Section headings: 18 px, bold.
inline constexpr TextStyle kHeading{13.5, 700, ".gloamer-heading"};
// A field's text and resting label, the switch row's title.
inline constexpr TextStyle kBodyLarge{12, 400, ".gloamer-field-entry, .gloamer-switch-row-title"};
// Everything else that is read: the root's default, messages, menus.
inline constexpr TextStyle kBodyMedium{
    10.5, 400,
    ".gloamer-root, .gloamer-screen, .gloamer-body, .gloamer-switch-row-subtitle, "
    ".gloamer-snackbar label, menu.context-menu"};
// A field's floating label and tooltips.
inline constexpr TextStyle kLabelSmall{9, 400, "tooltip label"};

inline constexpr TextStyle kTypeScale[] = {kTitleLarge, kHeading, kBodyLarge, kBodyMedium,
                                           kLabelSmall};

// The style sheet's font rules for the whole scale. They come after every
// other rule, so that a rule that resets its element ("all: unset") leaves
// its face as the scale sets it.
std::string typeScaleRules();

}  // namespace gloamer::theme
