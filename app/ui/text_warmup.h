#pragma once

#include <gtk/gtk.h>

#include <vector>

namespace gloamer::theme {

// A size and weight of the text face that a style sheet sets.
struct TextFace {
  double points;
  int weight;
  bool operator==(const TextFace& other) const {
    return points == other.points && weight == other.weight;
  }
};

// The sizes and weights that the sheet's rules give the text face: a rule's
// font-size in pt or px, with its font-weight or the regular one.
std::vector<TextFace> textFaces(const char* styleSheet);

// Loads and measures the sheet's text faces in a thread of its own,
// into a font map of its own, as the window's text will have them: at the
// screen's resolution, under `options` (the desktop's when null) and under
// the same with unhinted metrics. The toolkit does the same work at the
// first frame, on the one thread that draws it.
void startTextWarmup(GdkScreen* screen, const char* styleSheet,
                     const cairo_font_options_t* options);

// Gives the text below root the warmed font map if the warm-up is over. If
// it is not, root keeps the toolkit's, and the warm-up drops its work when
// it ends: the window never waits for it. Root keeps the warmed map until
// fonts are installed or removed, and then takes the toolkit's, which
// follows them.
void adoptWarmedFonts(GtkWidget* root);

// Whether a warm-up is waiting to be adopted, its work over.
bool warmedFontsReady();

}  // namespace gloamer::theme
