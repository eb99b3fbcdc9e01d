#include "app/ui/switch_row.h"

#include <new>
#include <utility>

#include "app/ui/paint.h"
#include "app/ui/theme.h"

namespace gloamer {

namespace {

constexpr int kTrackWidth = 52;
constexpr int kTrackHeight = 32;
// The hover halo (40 across) and the focus ring reach past the track.
constexpr int kOverhang = 6;
constexpr double kAnimationUs = 180000.0;

struct MaterialSwitch {
  GtkSwitch parent;
  // 0 = handle at the off end, 1 = at the on end.
  paint::Transition position;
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

void pill(cairo_t* cr, double x, double y, double w, double h) {
  const double r = h / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, G_PI / 2);
  cairo_arc(cr, x + r, y + r, r, G_PI / 2, 3 * G_PI / 2);
  cairo_close_path(cr);
}

gboolean materialSwitchTick(GtkWidget* widget, GdkFrameClock* clock, gpointer /*data*/) {
  MaterialSwitch* self = asMaterialSwitch(widget);
  const double target = gtk_switch_get_active(GTK_SWITCH(widget)) ? 1.0 : 0.0;
  const bool arrived = self->position.step(gdk_frame_clock_get_frame_time(clock), target);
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
  if (!gtk_widget_get_mapped(widget) && self->tick == 0) {
    self->position.value = gtk_switch_get_active(GTK_SWITCH(widget)) ? 1.0 : 0.0;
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
    pill(cr, x0 - 3.5, y0 - 3.5, kTrackWidth + 7, kTrackHeight + 7);
    paint::setSource(cr, theme::rgba(s.secondary));
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }

  // The track: outlined when off, filled with the primary colour when on.
  const GdkRGBA offTrack = theme::rgba(s.surfaceContainerHighest);
  const GdkRGBA primary = theme::rgba(s.primary);
  pill(cr, x0 + 1, y0 + 1, kTrackWidth - 2, kTrackHeight - 2);
  paint::setSource(cr, mix(offTrack, primary, t));
  cairo_fill_preserve(cr);
  paint::setSource(cr, mix(theme::rgba(s.outline), primary, t));
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);

  // The handle: 16 across when off, 24 when on, 28 while pressed.
  const double offX = x0 + kTrackHeight / 2.0;
  const double onX = x0 + kTrackWidth - kTrackHeight / 2.0;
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

GtkWidget* materialSwitchNew() {
  return GTK_WIDGET(g_object_new(material_switch_get_type(), nullptr));
}

SwitchRow* SwitchRow::create(const std::string& title) { return new SwitchRow(title); }

SwitchRow::SwitchRow(const std::string& title)
    : row_(gtk_event_box_new()),
      switch_(materialSwitchNew()),
      title_(gtk_label_new(title.c_str())),
      subtitle_(gtk_label_new("")) {
  g_object_set_data_full(G_OBJECT(row_), "gloamer-switch-row", this,
                         [](gpointer self) { delete static_cast<SwitchRow*>(self); });
  gtk_style_context_add_class(gtk_widget_get_style_context(row_), "gloamer-switch-row");
  gtk_style_context_add_class(gtk_widget_get_style_context(title_), "gloamer-switch-row-title");
  gtk_style_context_add_class(gtk_widget_get_style_context(subtitle_),
                              "gloamer-switch-row-subtitle");
  gtk_label_set_xalign(GTK_LABEL(title_), 0.0F);
  gtk_label_set_xalign(GTK_LABEL(subtitle_), 0.0F);
  gtk_label_set_line_wrap(GTK_LABEL(subtitle_), TRUE);

  // An event box takes no padding from the style sheet: the list item's
  // insets (16 before, 24 after, 8 above and below, 72 high) are set here.
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  gtk_widget_set_margin_start(content, 16);
  gtk_widget_set_margin_end(content, 24);
  gtk_widget_set_margin_top(content, 8);
  gtk_widget_set_margin_bottom(content, 8);
  gtk_widget_set_size_request(row_, -1, 72);
  gtk_widget_set_valign(switch_, GTK_ALIGN_CENTER);
  gtk_box_pack_end(GTK_BOX(content), switch_, FALSE, FALSE, 0);
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(texts), title_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), subtitle_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), texts, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(row_), content);

  // The switch carries the title as its name; the title label is only its
  // visible caption, so that a search by name finds one control, the switch.
  AtkObject* switchAccessible = gtk_widget_get_accessible(switch_);
  AtkObject* titleAccessible = gtk_widget_get_accessible(title_);
  atk_object_set_name(switchAccessible, title.c_str());
  atk_object_set_name(titleAccessible, "");
  atk_object_add_relationship(titleAccessible, ATK_RELATION_LABEL_FOR, switchAccessible);
  atk_object_add_relationship(switchAccessible, ATK_RELATION_LABELLED_BY, titleAccessible);
  atk_object_add_relationship(switchAccessible, ATK_RELATION_DESCRIBED_BY,
                              gtk_widget_get_accessible(subtitle_));

  connectSignal<void(GObject*, GParamSpec*)>(switch_, "notify::active",
                                             [this](GObject* /*o*/, GParamSpec* /*p*/) {
                                               if (!syncing_ && handler_) {
                                                 handler_(value());
                                               }
                                             });

  // A tap anywhere on the row, the switch included, toggles.
  gtk_widget_add_events(row_, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  tap_ = GObjectPtr<GtkGesture>(gtk_gesture_multi_press_new(row_));
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(tap_.get()), GDK_BUTTON_PRIMARY);
  connectSignal<void(GtkGestureMultiPress*, gint, gdouble, gdouble)>(
      tap_.get(), "pressed", [this](GtkGestureMultiPress*, gint, gdouble x, gdouble y) {
        // The pressed look goes to what is under the pointer: the switch's
        // handle grows, or the row darkens.
        gtk_widget_set_state_flags(overSwitch(x, y) ? switch_ : row_, GTK_STATE_FLAG_ACTIVE, FALSE);
      });
  connectSignal<void(GtkGestureMultiPress*, gint, gdouble, gdouble)>(
      tap_.get(), "released", [this](GtkGestureMultiPress*, gint, gdouble, gdouble) {
        clearPressed();
        gtk_switch_set_active(toggle(), value() ? FALSE : TRUE);
      });
  connectSignal<void(GtkGesture*, GdkEventSequence*)>(
      tap_.get(), "cancel", [this](GtkGesture*, GdkEventSequence*) { clearPressed(); });
  connectSignal<gboolean(GtkWidget*, GdkEventCrossing*)>(
      row_, "enter-notify-event", [this](GtkWidget*, GdkEventCrossing*) {
        gtk_widget_set_state_flags(row_, GTK_STATE_FLAG_PRELIGHT, FALSE);
        return FALSE;
      });
  connectSignal<gboolean(GtkWidget*, GdkEventCrossing*)>(
      row_, "leave-notify-event", [this](GtkWidget*, GdkEventCrossing* event) {
        if (event->detail != GDK_NOTIFY_INFERIOR) {
          gtk_widget_unset_state_flags(row_, GTK_STATE_FLAG_PRELIGHT);
          clearPressed();
        }
        return FALSE;
      });
}

void SwitchRow::clearPressed() {
  gtk_widget_unset_state_flags(row_, GTK_STATE_FLAG_ACTIVE);
  gtk_widget_unset_state_flags(switch_, GTK_STATE_FLAG_ACTIVE);
}

bool SwitchRow::overSwitch(double x, double y) const {
  int sx = 0;
  int sy = 0;
  if (!gtk_widget_translate_coordinates(switch_, row_, 0, 0, &sx, &sy)) {
    return false;
  }
  return x >= sx && x < sx + gtk_widget_get_allocated_width(switch_) && y >= sy &&
         y < sy + gtk_widget_get_allocated_height(switch_);
}

void SwitchRow::setSubtitle(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(subtitle_), text.c_str());
  atk_object_set_description(gtk_widget_get_accessible(switch_), text.c_str());
}

std::string SwitchRow::subtitle() const { return gtk_label_get_text(GTK_LABEL(subtitle_)); }

void SwitchRow::setValue(bool value) {
  syncing_ = true;
  gtk_switch_set_active(toggle(), value ? TRUE : FALSE);
  syncing_ = false;
}

bool SwitchRow::value() const { return gtk_switch_get_active(toggle()) != FALSE; }

void SwitchRow::onChange(std::function<void(bool)> handler) { handler_ = std::move(handler); }

}  // namespace gloamer
