/*
 * Draws a turning arc from the frame clock's time alone, and presents it as a progress bar that is
 * busy while mapped. The tick callback notes the first frame's time and asks for a redraw at each
 * frame; draw turns the time since then into two angles. Both use one Progress record that the
 * widget owns. A GtkDrawingArea subclass announces mapping and unmapping, and its accessible
 * answers state queries from the widget's mapped flag.
 */
#include "app/ui/progress_indicator.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>

#include "app/ui/paint.h"
#include "app/ui/theme.h"

namespace gloamer {

namespace {

// One grow-and-shrink cycle of the arc, and one turn of the whole indicator.
constexpr double kCycleUs = 1333000.0;
constexpr double kTurnUs = 1568000.0;
// Arc lengths are fractions of a full turn: 0.03 is about 11 degrees, 0.75 is 270.
constexpr double kMinSweep = 0.03;
constexpr double kMaxSweep = 0.75;

struct Progress {
  double stroke;
  // Frame-clock time in microseconds; 0 means that no frame has ticked yet.
  gint64 start = 0;
};

// Maps 0 and 1 to themselves with no slope there, so the arc's ends start and stop gently.
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const auto* p = static_cast<const Progress*>(data);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  const gint64 now = clock != nullptr ? gdk_frame_clock_get_frame_time(clock) : 0;
  const double elapsed = static_cast<double>(now - p->start);
  const double cycle = std::fmod(elapsed, kCycleUs) / kCycleUs;
  // The head leads in the first half of a cycle, the tail catches up in the second.
  const double head = smooth(std::min(cycle * 2.0, 1.0)) * (kMaxSweep - kMinSweep);
  const double tail = smooth(std::max(cycle * 2.0 - 1.0, 0.0)) * (kMaxSweep - kMinSweep);
  // Head and tail both finish a cycle at 0.72 and drop to 0 in the next, so each finished cycle
  // adds 0.72 to the base; without it the arc would jump. The sweep is 0.39 a quarter into a
  // cycle, 0.75 at the half and 0.03 again at the end.
  const double cycles = std::floor(elapsed / kCycleUs);
  const double base = std::fmod(elapsed / kTurnUs + cycles * (kMaxSweep - kMinSweep), 1.0);
  const double startTurn = base + tail;
  const double endTurn = base + head + kMinSweep;

  const double w = gtk_widget_get_allocated_width(widget);
  const double h = gtk_widget_get_allocated_height(widget);
  // The stroke straddles its path: in a 48 px square a stroke of 4 gives radius 22, and its outer
  // edge stays at 24.
  const double radius = (std::min(w, h) - p->stroke) / 2;
  paint::setSource(cr, theme::rgba(theme::kScheme.primary));
  cairo_set_line_width(cr, p->stroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  // Cairo counts angles from three o'clock; taking off half of pi puts turn 0 at the top.
  cairo_arc(cr, w / 2, h / 2, radius, (startTurn * 2 - 0.5) * G_PI, (endTurn * 2 - 0.5) * G_PI);
  cairo_stroke(cr);
  return FALSE;
}

gboolean tick(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
  auto* p = static_cast<Progress*>(data);
  if (p->start == 0) {
    p->start = gdk_frame_clock_get_frame_time(clock);
  }
  gtk_widget_queue_draw(widget);
  return G_SOURCE_CONTINUE;
}

// An indicator on screen is busy, and says so to assistive technology: in
// its state and with an event when it comes and goes.
struct ProgressArea {
  GtkDrawingArea parent;
};
struct ProgressAreaClass {
  GtkDrawingAreaClass parent;
};
struct ProgressAccessible {
  GtkWidgetAccessible parent;
};
struct ProgressAccessibleClass {
  GtkWidgetAccessibleClass parent;
};

// NOLINTNEXTLINE: the GObject type macros.
G_DEFINE_TYPE(ProgressAccessible, progress_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)
// NOLINTNEXTLINE: the GObject type macros.
G_DEFINE_TYPE(ProgressArea, progress_area, GTK_TYPE_DRAWING_AREA)

AtkStateSet* progressStates(AtkObject* accessible) {
  AtkStateSet* states =
      ATK_OBJECT_CLASS(progress_accessible_parent_class)->ref_state_set(accessible);
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  // The widget is null once it has been destroyed while its accessible is still held.
  if (widget != nullptr && gtk_widget_get_mapped(widget)) {
    atk_state_set_add_state(states, ATK_STATE_BUSY);
  }
  return states;
}

void progress_accessible_class_init(ProgressAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->ref_state_set = progressStates;
}

void progress_accessible_init(ProgressAccessible* /*self*/) {}

void progressMap(GtkWidget* widget) {
  GTK_WIDGET_CLASS(progress_area_parent_class)->map(widget);
  // Sent after the parent's map, so that a listener asking for the states in reply already finds
  // busy set.
  atk_object_notify_state_change(gtk_widget_get_accessible(widget), ATK_STATE_BUSY, TRUE);
}

void progressUnmap(GtkWidget* widget) {
  GTK_WIDGET_CLASS(progress_area_parent_class)->unmap(widget);
  atk_object_notify_state_change(gtk_widget_get_accessible(widget), ATK_STATE_BUSY, FALSE);
}

void progress_area_class_init(ProgressAreaClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->map = progressMap;
  widget->unmap = progressUnmap;
  gtk_widget_class_set_accessible_type(widget, progress_accessible_get_type());
  gtk_widget_class_set_accessible_role(widget, ATK_ROLE_PROGRESS_BAR);
}

void progress_area_init(ProgressArea* /*self*/) {}

}  // namespace

GtkWidget* circularProgressNew(int diameter, double stroke) {
  GtkWidget* area = GTK_WIDGET(g_object_new(progress_area_get_type(), nullptr));
  gtk_widget_set_size_request(area, diameter, diameter);
  gtk_widget_set_halign(area, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(area, GTK_ALIGN_CENTER);
  // Freed with the widget; the draw and tick callbacks only borrow it.
  auto* p = new Progress{stroke};
  g_object_set_data_full(G_OBJECT(area), "gloamer-progress", p,
                         [](gpointer data) { delete static_cast<Progress*>(data); });
  g_signal_connect(area, "draw", G_CALLBACK(draw), p);
  // Frame ticks come only while the indicator is mapped, so a hidden one costs nothing.
  gtk_widget_add_tick_callback(area, tick, p, nullptr);
  return area;
}

}  // namespace gloamer
