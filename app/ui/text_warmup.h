#pragma once

// The text work of the first frame, begun in a thread of its own: loading and
// measuring the type scale's faces takes milliseconds that the toolkit would
// otherwise spend on the one thread that draws the frame.
//
// The warm-up works in a font map of its own, which no other thread sees
// until the worker is done with it. The worker then hands it back to the UI
// thread through the main loop (an idle), and from there on only the UI
// thread touches it: no lock is needed.

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace gloamer::theme {

// A size and weight of the text face.
struct TextFace {
  double points;
  int weight;
  bool operator==(const TextFace& other) const {
    return points == other.points && weight == other.weight;
  }
};

// The type scale's faces, each once, in the scale's order.
std::vector<TextFace> typeScaleFaces();

// Loads and measures `faces` with the characters of `texts` in a thread of
// its own, as the window's text will have them: at the screen's resolution,
// under `options` (the desktop's when null) and under the same with unhinted
// metrics (the fields' labels). Does nothing while a warm-up waits for the
// root to adopt it.
void startTextWarmup(GdkScreen* screen, const std::vector<TextFace>& faces,
                     const std::string& texts, const cairo_font_options_t* options);

// Gives the text below root the warmed font map if it has come back by now.
// If it has not, root keeps the toolkit's, and the warmed map is dropped when
// it comes: the window never waits for it. Root keeps the warmed map until
// fonts are installed or removed, and then takes the toolkit's, which follows
// them.
void adoptWarmedFonts(GtkWidget* root);

// Whether a warmed font map has come back and waits to be adopted.
bool warmedFontsReady();

}  // namespace gloamer::theme
