#include "app/ui/material_icon.h"

#include <cstdlib>
#include <stdexcept>

namespace gloamer {

namespace {

constexpr int kIconSize = 24;
constexpr double kUnits = 512.0;

// The outlines of the Material Icons glyphs the screen shows (Apache License
// 2.0; debian/copyright holds its stanza), drawn from data rather than from
// the icon font, which cost more at start-up.
struct Outline {
  const char* name;
  // On a 512-unit square, y up from the bottom edge: "M x y", "L x y" and
  // "Q cx cy x y" (a quadratic curve); the winding of each contour makes
  // the holes.
  const char* path;
};

constexpr Outline kOutlines[] = {
    {"my_location",
     "M150 150 Q194 107 256 107 Q318 107 361 150 Q405 194 405 256 Q405 318 361 361 "
     "Q318 405 256 405 Q194 405 150 361 Q107 318 107 256 Q107 194 150 150 "
     "M447 277 L491 277 L491 235 L447 235 Q440 172 390 122 Q340 72 277 65 L277 21 L235 21 "
     "L235 65 Q172 72 122 122 Q72 172 65 235 L21 235 L21 277 L65 277 Q72 340 122 390 "
     "Q172 440 235 447 L235 491 L277 491 L277 447 Q340 440 390 390 Q440 340 447 277 "
     "M196 316 Q221 341 256 341 Q291 341 316 316 Q341 291 341 256 Q341 221 316 196 "
     "Q291 171 256 171 Q221 171 196 196 Q171 221 171 256 Q171 291 196 316"},
    {"cloud_done",
     "M213 149 L354 290 L324 320 L213 210 L169 254 L139 224 L213 149 "
     "M413 298 Q454 295 483 264 Q512 234 512 192 Q512 148 480 116 Q449 85 405 85 L128 85 "
     "Q75 85 37 122 Q0 160 0 213 Q0 260 33 297 Q67 335 114 340 Q135 379 173 403 "
     "Q211 427 256 427 Q310 427 356 389 Q403 351 413 298"},
};

const Outline* findOutline(const std::string& name) {
  for (const Outline& outline : kOutlines) {
    if (name == outline.name) {
      return &outline;
    }
  }
  return nullptr;
}

// Builds the path in units; the caller's matrix maps them to pixels.
void tracePath(cairo_t* cr, const char* path) {
  const char* p = path;
  const auto number = [&p] {
    char* end = nullptr;
    const double value = std::strtod(p, &end);
    p = end;
    return value;
  };
  double x = 0;
  double y = 0;
  while (*p != '\0') {
    const char op = *p++;
    if (op == 'M') {
      x = number();
      y = number();
      cairo_move_to(cr, x, y);
    } else if (op == 'L') {
      x = number();
      y = number();
      cairo_line_to(cr, x, y);
    } else if (op == 'Q') {
      const double cx = number();
      const double cy = number();
      const double tx = number();
      const double ty = number();
      // The same curve as a cubic one.
      cairo_curve_to(cr, x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y),
                     tx + 2.0 / 3.0 * (cx - tx), ty + 2.0 / 3.0 * (cy - ty), tx, ty);
      x = tx;
      y = ty;
    }
  }
  cairo_close_path(cr);
}

gboolean drawIcon(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const auto* outline = static_cast<const Outline*>(data);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  GdkRGBA color{};
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &color);
  // Centred on whole pixels, as a label centres its text.
  const int left = (gtk_widget_get_allocated_width(widget) - kIconSize) / 2;
  const int top = (gtk_widget_get_allocated_height(widget) - kIconSize) / 2;
  cairo_translate(cr, left, top + kIconSize);
  cairo_scale(cr, kIconSize / kUnits, -kIconSize / kUnits);
  tracePath(cr, outline->path);
  gdk_cairo_set_source_rgba(cr, &color);
  cairo_fill(cr);
  return FALSE;
}

}  // namespace

GtkWidget* materialIconNew(const std::string& name) {
  const Outline* outline = findOutline(name);
  if (outline == nullptr) {
    throw std::invalid_argument("no Material icon named " + name);
  }
  GtkWidget* icon = gtk_drawing_area_new();
  // Drawn only: a window of its own would take the clicks of the button
  // around it.
  gtk_widget_set_has_window(icon, FALSE);
  gtk_widget_set_size_request(icon, kIconSize, kIconSize);
  gtk_style_context_add_class(gtk_widget_get_style_context(icon), "gloamer-glyph");
  g_signal_connect(icon, "draw", G_CALLBACK(drawIcon), const_cast<Outline*>(outline));
  return icon;
}

}  // namespace gloamer
