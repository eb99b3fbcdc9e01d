/*
 * Draws a switch of its own look on top of GtkSwitch, which keeps the on/off value and its
 * signals. The active property is the truth, and the position field is only where the handle is
 * drawn on its way there. Each change of active arrives through notify::active, which either jumps
 * the position to its end or starts a frame callback that steps it there. Drawing reads the
 * position and the widget's state flags and changes neither, so whatever alters the position must
 * also queue a redraw.
 */
#include "app/ui/material_switch.h"

#include <new>

#include "app/ui/paint.h"
#include "app/ui/theme.h"

namespace gloamer {

namespace {

constexpr int kTrackWidth = 52;
constexpr int kTrackHeight = 32;
// The hover halo (40 across) and the focus ring reach past the track.
constexpr int kOverhang = 6;
// In microseconds, the unit of the frame clock's times: 180 ms.
constexpr double kAnimationUs = 180000.0;

// The parent instance must stay the first member, since GObject treats a pointer to this struct as
// a pointer to a GtkSwitch.
struct MaterialSwitch {
  GtkSwitch parent;
  // 0 = handle at the off end, 1 = at the on end.
  paint::Transition position;
  // Id of the running frame callback, 0 when none runs; a stale id here would keep the next change
  // from starting one.
  guint tick;
};

struct MaterialSwitchClass {
  GtkSwitchClass parent;
};

// NOLINTNEXTLINE: the GObject type macros.
G_DEFINE_TYPE(MaterialSwitch, material_switch, GTK_TYPE_SWITCH)

MaterialSwitch* asMaterialSwitch(gpointer p) { return reinterpret_cast<MaterialSwitch*>(p); }

GdkRGBA mix(const GdkRGBA& a, const GdkRGBA& b, double t) {
  return GdkRGBA{a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
                 a.blue + (b.blue - a.blue) * t, a.alpha + (b.alpha - a.alpha) * t};
}

// Only builds the path, so the caller can fill it, stroke it or both. Cairo joins the two half
// circles with the straight edges; w must be at least h.
void pill(cairo_t* cr, double x, double y, double w, double h) {
  const double r = h / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, G_PI / 2);
  cairo_arc(cr, x + r, y + r, r, G_PI / 2, 3 * G_PI / 2);
  cairo_close_path(cr);
}

gboolean materialSwitchTick(GtkWidget* widget, GdkFrameClock* clock, gpointer /*data*/) {
  MaterialSwitch* self = asMaterialSwitch(widget);
  // Read afresh on every frame, so a switch toggled midway heads for its new end under the same
  // callback.
  const double target = gtk_switch_get_active(GTK_SWITCH(widget)) ? 1.0 : 0.0;
  const bool arrived = self->position.step(gdk_frame_clock_get_frame_time(clock), target,
                                           paint::animationsEnabled(widget));
  gtk_widget_queue_draw(widget);
  if (arrived) {
    self->tick = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void materialSwitchActiveChanged(GObject* object, GParamSpec* /*pspec*/, gpointer /*data*/) {
  MaterialSwitch* self = asMaterialSwitch(object);
  GtkWidget* widget = GTK_WIDGET(object);
  // Nobody would see the movement, so the handle goes straight to its end, and a callback still
  // running is removed first.
  if (!gtk_widget_get_mapped(widget) || !paint::animationsEnabled(widget)) {
    if (self->tick != 0) {
      gtk_widget_remove_tick_callback(widget, self->tick);
      self->tick = 0;
    }
    self->position.value = gtk_switch_get_active(GTK_SWITCH(widget)) ? 1.0 : 0.0;
    gtk_widget_queue_draw(widget);
    return;
  }
  self->position.restart();
  if (self->tick == 0) {
    self->tick = gtk_widget_add_tick_callback(widget, materialSwitchTick, nullptr, nullptr);
  }
}

void material_switch_init(MaterialSwitch* self) {
  // GObject hands over zeroed memory; the transition is built in place.
  new (&self->position) paint::Transition(kAnimationUs);
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(self)),
                              "gloamer-material-switch");
  g_signal_connect(self, "notify::active", G_CALLBACK(materialSwitchActiveChanged), nullptr);
}

void materialSwitchWidth(GtkWidget* /*widget*/, gint* minimum, gint* natural) {
  *minimum = *natural = kTrackWidth;
}

void materialSwitchHeight(GtkWidget* /*widget*/, gint* minimum, gint* natural) {
  *minimum = *natural = kTrackHeight;
}

// The parent's handler runs first, as it sets a clip of its own. A 52 x 32 allocation at (10, 10)
// then gets a 64 x 44 clip at (4, 4).
void materialSwitchAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  GTK_WIDGET_CLASS(material_switch_parent_class)->size_allocate(widget, allocation);
  GtkAllocation clip = *allocation;
  clip.x -= kOverhang;
  clip.y -= kOverhang;
  clip.width += 2 * kOverhang;
  clip.height += 2 * kOverhang;
  gtk_widget_set_clip(widget, &clip);
}

gboolean materialSwitchDraw(GtkWidget* widget, cairo_t* cr) {
  const auto& s = theme::kScheme;
  const double t = asMaterialSwitch(widget)->position.value;
  const GtkStateFlags flags = gtk_widget_get_state_flags(widget);
  const bool hovered = (flags & GTK_STATE_FLAG_PRELIGHT) != 0;
  const bool pressed = (flags & GTK_STATE_FLAG_ACTIVE) != 0;
  const bool on = gtk_switch_get_active(GTK_SWITCH(widget));
  const double w = gtk_widget_get_allocated_width(widget);
  const double h = gtk_widget_get_allocated_height(widget);
  const double x0 = (w - kTrackWidth) / 2;
  const double y0 = (h - kTrackHeight) / 2;
  const double cy = y0 + kTrackHeight / 2.0;

  if (gtk_widget_has_visible_focus(widget)) {
    // The 3 px stroke is centred on this path, so the ring covers 2 to 5 px beyond the track,
    // inside the overhang.
    pill(cr, x0 - 3.5, y0 - 3.5, kTrackWidth + 7, kTrackHeight + 7);
    paint::setSource(cr, theme::rgba(s.secondary));
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }

  // The track: outlined when off, filled with the primary colour when on.
  const GdkRGBA offTrack = theme::rgba(s.surfaceContainerHighest);
  const GdkRGBA primary = theme::rgba(s.primary);
  // Inset by 1 so that the outer half of the 2 px outline ends exactly at the track's edge.
  pill(cr, x0 + 1, y0 + 1, kTrackWidth - 2, kTrackHeight - 2);
  paint::setSource(cr, mix(offTrack, primary, t));
  cairo_fill_preserve(cr);
  paint::setSource(cr, mix(theme::rgba(s.outline), primary, t));
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);

  // The handle: 16 across when off, 24 when on, 28 while pressed.
  const double offX = x0 + kTrackHeight / 2.0;
  const double onX = x0 + kTrackWidth - kTrackHeight / 2.0;
  // The centre travels 20 px, from x0 + 16 to x0 + 36; at t = 0.5 it is at x0 + 26 and the
  // unpressed handle is 20 across.
  const double cx = offX + (onX - offX) * t;
  if (hovered || pressed) {
    cairo_arc(cr, cx, cy, 20, 0, 2 * G_PI);
    paint::setSource(cr, theme::rgba(on ? s.primary : s.onSurface, pressed ? 0.10 : 0.08));
    cairo_fill(cr);
  }
  const double diameter = pressed ? 28.0 : 16.0 + 8.0 * t;
  const GdkRGBA offHandle = theme::rgba(hovered || pressed ? s.onSurfaceVariant : s.outline);
  const GdkRGBA onHandle = theme::rgba(hovered || pressed ? s.primaryContainer : s.onPrimary);
  cairo_arc(cr, cx, cy, diameter / 2, 0, 2 * G_PI);
  paint::setSource(cr, mix(offHandle, onHandle, t));
  cairo_fill(cr);
  return TRUE;
}

// Presses on the switch are left to the row, which toggles at once; the stock
// switch would first run an animation of its own and toggle only after it.
gboolean materialSwitchButton(GtkWidget* /*widget*/, GdkEventButton* /*event*/) { return FALSE; }

// Replaces the stock handler without chaining up; setting the property emits notify::active, which
// starts the movement.
void materialSwitchActivate(GtkSwitch* toggle) {
  gtk_switch_set_active(toggle, gtk_switch_get_active(toggle) ? FALSE : TRUE);
}

void material_switch_class_init(MaterialSwitchClass* klass) {
  GTK_SWITCH_CLASS(klass)->activate = materialSwitchActivate;
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->button_press_event = materialSwitchButton;
  widget->button_release_event = materialSwitchButton;
  widget->get_preferred_width = materialSwitchWidth;
  widget->get_preferred_height = materialSwitchHeight;
  widget->size_allocate = materialSwitchAllocate;
  widget->draw = materialSwitchDraw;
}

}  // namespace

// The new widget carries a floating reference, which the container it is added to takes over.
GtkWidget* materialSwitchNew() {
  return GTK_WIDGET(g_object_new(material_switch_get_type(), nullptr));
}

}  // namespace gloamer
