#pragma once

// Small pieces shared by the toolkit layer's own drawing.

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace gloamer::paint {

inline void setSource(cairo_t* cr, const GdkRGBA& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// Whether the desktop wants motion; with animations off (GNOME's Reduce
// Animation) every transition jumps to its end. Read at each change, so that
// a change of the setting shows at once.
inline bool animationsEnabled(GtkWidget* widget) {
  gboolean enabled = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-enable-animations", &enabled, nullptr);
  return enabled != FALSE;
}

// Material's decelerating curve: fast out, slow in.
inline double decelerate(double t) { return 1.0 - std::pow(1.0 - t, 3.0); }

// A value that moves to a target over a fixed time, stepped by frame times.
struct Transition {
  explicit Transition(double durationUs) : duration(durationUs) {}

  // Starts a move from wherever the value is now.
  void restart() {
    from = value;
    start = 0;
  }

  // Advances to the frame time now; true once the value has arrived. With
  // animations turned off midway it arrives at once.
  bool step(gint64 now, double target, bool animate = true) {
    if (!animate) {
      value = target;
      return true;
    }
    if (start == 0) {
      start = now;
    }
    const double t = std::clamp(static_cast<double>(now - start) / duration, 0.0, 1.0);
    value = t >= 1.0 ? target : from + (target - from) * decelerate(t);
    return t >= 1.0;
  }

  double duration;
  double value = 0.0;
  double from = 0.0;
  gint64 start = 0;
};

}  // namespace gloamer::paint
