#include "app/ui/outlined_field.h"

#include <utility>

#include "app/glib/gobject_ptr.h"
#include "app/ui/theme.h"

namespace gloamer {

namespace {

constexpr double kRadius = 4.0;
constexpr double kLabelX = 16.0;
constexpr double kNotchPad = 4.0;
// The label rests in the field's own face and floats in the small one.
constexpr double kRestSize = theme::kBodyLarge.points;
constexpr double kFloatSize = theme::kLabelSmall.points;

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// The widget's own layout renders with the desktop's font settings, like all
// other text on screen.
GObjectPtr<PangoLayout> labelLayout(GtkWidget* widget, const std::string& text, double size,
                                    int weight) {
  GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(widget, nullptr));
  PangoContext* context = pango_layout_get_context(layout.get());
  cairo_font_options_t* options =
      theme::fieldLabelFontOptions(pango_cairo_context_get_font_options(context));
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(layout.get());
  PangoFontDescription* font = pango_font_description_from_string(theme::kTextFamily);
  pango_font_description_set_size(font, static_cast<gint>(size * PANGO_SCALE));
  pango_font_description_set_weight(font, static_cast<PangoWeight>(weight));
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  return layout;
}

}  // namespace

OutlinedField* OutlinedField::create(TextHolder& holder, const std::string& label,
                                     const std::string& accessibleName, GtkInputPurpose purpose,
                                     GtkInputHints hints) {
  return new OutlinedField(holder, label, accessibleName, purpose, hints);
}

OutlinedField::OutlinedField(TextHolder& holder, std::string label,
                             const std::string& accessibleName, GtkInputPurpose purpose,
                             GtkInputHints hints)
    : label_(std::move(label)), frame_(gtk_event_box_new()), entry_(gtk_entry_new()) {
  gtk_style_context_add_class(gtk_widget_get_style_context(frame_), "gloamer-outlined-field");
  g_object_set_data_full(G_OBJECT(frame_), "gloamer-outlined-field", this,
                         [](gpointer self) { delete static_cast<OutlinedField*>(self); });

  GtkEntry* entry = GTK_ENTRY(entry_);
  // The toolkit would otherwise look for a hiding character at every style
  // change, shaping candidates the text font lacks through fallback fonts;
  // this one is the text font's, and these fields never hide their text.
  gtk_entry_set_invisible_char(entry, 0x2022);
  holder.bind(entry);
  gtk_entry_set_has_frame(entry, FALSE);
  // The layout gives the width; the entry asks for none of its own.
  gtk_entry_set_width_chars(entry, 0);
  gtk_entry_set_input_purpose(entry, purpose);
  gtk_entry_set_input_hints(entry, hints);
  gtk_style_context_add_class(gtk_widget_get_style_context(entry_), "gloamer-field-entry");
  atk_object_set_name(gtk_widget_get_accessible(entry_), accessibleName.c_str());
  // The entry takes presses only on its text; the frame around it takes those
  // on the rest of the outlined box, so that a press anywhere inside the
  // outline reaches the field. Its window is for input alone: an entry inside
  // a window of the frame's own in a scrolled column is reported off the
  // screen by the toolkit's accessibility once the column scrolls past that
  // window's height.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(frame_), FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame_), "gloamer-field-frame");
  gtk_container_add(GTK_CONTAINER(frame_), entry_);
  connectSignal<gboolean(GtkWidget*, GdkEventButton*)>(
      frame_, "button-press-event",
      [this](GtkWidget*, GdkEventButton* event) { return pressOutsideText(event); });
  // Hovered while the pointer is anywhere in the box, its text included,
  // which lies in a window of the entry's own beside the frame's input
  // window: a crossing of either asks where the pointer is now.
  for (GtkWidget* part : {frame_, entry_}) {
    gtk_widget_add_events(part, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    for (const char* crossing : {"enter-notify-event", "leave-notify-event"}) {
      connectSignal<gboolean(GtkWidget*, GdkEventCrossing*)>(
          part, crossing, [this](GtkWidget*, GdkEventCrossing* event) {
            setHovered(event->type == GDK_ENTER_NOTIFY || pointerInside());
            return FALSE;
          });
    }
  }
  connectSignal<void(GtkWidget*)>(frame_, "realize", [](GtkWidget* frame) {
    GdkDisplay* display = gtk_widget_get_display(frame);
    const GObjectPtr<GdkCursor> cursor(gdk_cursor_new_from_name(display, "text"));
    // The frame's input window, inside the window it draws in.
    for (GList* l = gdk_window_peek_children(gtk_widget_get_window(frame)); l != nullptr;
         l = l->next) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
      if (owner == frame) {
        gdk_window_set_cursor(GDK_WINDOW(l->data), cursor.get());
      }
    }
  });

  // The outline and the label go over the entry, once the frame has drawn it.
  g_signal_connect_after(frame_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) {
                           static_cast<OutlinedField*>(self)->draw(cr);
                           return FALSE;
                         }),
                         this);

  // The toolkit sets the widget's text context afresh for a new style or
  // screen, dropping the label's font options with it.
  connectSignal<void(GtkWidget*)>(frame_, "style-updated", [this](GtkWidget*) {
    labelLayout_.reset();
    outlineCache_.reset();
  });
  connectSignal<void(GtkWidget*, GdkScreen*)>(frame_, "screen-changed",
                                              [this](GtkWidget*, GdkScreen*) {
                                                labelLayout_.reset();
                                                outlineCache_.reset();
                                              });
  connectSignal<void(GtkEditable*)>(entry_, "changed", [this](GtkEditable* /*e*/) { refresh(); });
  connectSignal<void(GtkWidget*, GParamSpec*)>(entry_, "notify::has-focus",
                                               [this](GtkWidget*, GParamSpec*) { refresh(); });
  connectSignal<void(GtkWidget*, GtkStateFlags)>(entry_, "state-flags-changed",
                                                 [this](GtkWidget*, GtkStateFlags) { refresh(); });
  connectSignal<void(GtkWidget*, GtkStateFlags)>(frame_, "state-flags-changed",
                                                 [this](GtkWidget*, GtkStateFlags) { refresh(); });
  // A key's release ends at the field once the entry has had it: nothing
  // above binds a release, and handing it up would cost each container on
  // the way a lookup in its key bindings, a seventh of a keystroke's work.
  g_signal_connect_after(entry_, "key-release-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventKey*, gpointer) { return TRUE; }),
                         nullptr);
  target_ = labelFloats() ? 1.0 : 0.0;
  progress_.value = target_;
}

// The frame's tick callback and signal connections are gone before the
// frame drops this object.
OutlinedField::~OutlinedField() = default;

gboolean OutlinedField::pressOutsideText(GdkEventButton* event) {
  if (event->type != GDK_BUTTON_PRESS) {
    return FALSE;
  }
  GtkEntry* entry = GTK_ENTRY(entry_);
  if (event->button == GDK_BUTTON_SECONDARY) {
    // The entry's own menu, as a press on its text opens it.
    if (!gtk_widget_has_focus(entry_)) {
      gtk_widget_grab_focus(entry_);
      gtk_editable_set_position(GTK_EDITABLE(entry_), -1);
    }
    gboolean shown = FALSE;
    g_signal_emit_by_name(entry_, "popup-menu", &shown);
    return TRUE;
  }
  if (event->button != GDK_BUTTON_PRIMARY) {
    return FALSE;
  }
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(frame_, entry_, static_cast<int>(event->x),
                                   static_cast<int>(event->y), &x, &y);
  // The caret goes to the character nearest the pointer, as a press on the
  // text itself would put it.
  int layoutX = 0;
  int layoutY = 0;
  gtk_entry_get_layout_offsets(entry, &layoutX, &layoutY);
  PangoLayout* layout = gtk_entry_get_layout(entry);
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, (x - layoutX) * PANGO_SCALE, 0, &index, &trailing);
  const int position = gtk_entry_layout_index_to_text_index(entry, index) + trailing;
  gtk_widget_grab_focus(entry_);
  gtk_editable_set_position(GTK_EDITABLE(entry_), position);
  return TRUE;
}

int OutlinedField::labelRoom() const {
  // The style sheet keeps the room as the entry's top margin.
  GtkStyleContext* style = gtk_widget_get_style_context(entry_);
  GtkBorder margin{};
  gtk_style_context_get_margin(style, gtk_style_context_get_state(style), &margin);
  return margin.top;
}

bool OutlinedField::labelFloats() const {
  return gtk_widget_has_focus(entry_) || gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0;
}

void OutlinedField::refresh() {
  const double target = labelFloats() ? 1.0 : 0.0;
  if (target != target_) {
    target_ = target;
    // A field not yet drawn has nowhere to move from: the label the window
    // opens with, floated by the first focus, is at its end in the first frame.
    if (drawn_ && gtk_widget_get_mapped(frame_) && paint::animationsEnabled(frame_)) {
      // Moves from wherever the label is, also when it turns round midway.
      progress_.restart();
      if (tickId_ == 0) {
        tickId_ = gtk_widget_add_tick_callback(frame_, &OutlinedField::tick, this, nullptr);
      }
    } else {
      if (tickId_ != 0) {
        gtk_widget_remove_tick_callback(frame_, tickId_);
        tickId_ = 0;
      }
      progress_.value = target;
    }
  }
  gtk_widget_queue_draw(frame_);
}

bool OutlinedField::pointerInside() const {
  GdkWindow* window = gtk_widget_get_window(frame_);
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(frame_)));
  int x = 0;
  int y = 0;
  gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
  GtkAllocation box;
  gtk_widget_get_allocation(frame_, &box);
  return x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;
}

void OutlinedField::setHovered(bool hovered) {
  if (hovered != hovered_) {
    hovered_ = hovered;
    gtk_widget_queue_draw(frame_);
  }
}

gboolean OutlinedField::tick(GtkWidget* widget, GdkFrameClock* clock, gpointer self) {
  auto* field = static_cast<OutlinedField*>(self);
  const bool arrived = field->progress_.step(gdk_frame_clock_get_frame_time(clock), field->target_,
                                             paint::animationsEnabled(widget));
  gtk_widget_queue_draw(field->frame_);
  if (arrived) {
    field->tickId_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

PangoLayout* OutlinedField::labelLayoutFor(double t) {
  const double size = kRestSize + (kFloatSize - kRestSize) * t;
  const int weight = t < 0.5 ? theme::kBodyLarge.weight : theme::kLabelSmall.weight;
  // Laying the text out is most of a frame's cost; the label is laid out
  // again only when its size or weight moves, which only the float does.
  if (!labelLayout_ || size != labelLayoutSize_ || weight != labelLayoutWeight_) {
    labelLayout_ = labelLayout(frame_, label_, size, weight);
    labelLayoutSize_ = size;
    labelLayoutWeight_ = weight;
  }
  return labelLayout_.get();
}

void OutlinedField::strokeOutline(cairo_t* cr, const Outline& o) {
  const double width = o.width;
  const double height = o.height;
  const double top = o.top;
  cairo_save(cr);
  if (o.labelW > 0 && o.t > 0.0) {
    // Open the outline behind the floating label.
    const double gap = (o.labelW + 2 * kNotchPad) * o.t;
    const double gapX = kLabelX - kNotchPad + (o.labelW + 2 * kNotchPad - gap) / 2;
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_rectangle(cr, gapX, 0, gap, top + o.line + 1);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
  }
  roundedRect(cr, o.line / 2, top + o.line / 2, width - o.line, height - top - o.line, kRadius);
  paint::setSource(cr, theme::rgba(o.color));
  cairo_set_line_width(cr, o.line);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void OutlinedField::draw(cairo_t* cr) {
  drawn_ = true;
  const int allocatedWidth = gtk_widget_get_allocated_width(frame_);
  const int allocatedHeight = gtk_widget_get_allocated_height(frame_);
  // The toolkit draws every window of the window when one of them changed,
  // also those the change does not reach: their clip lies outside them.
  const GdkRectangle area{0, 0, allocatedWidth, allocatedHeight};
  GdkRectangle clip{};
  if (gdk_cairo_get_clip_rectangle(cr, &clip) == FALSE ||
      gdk_rectangle_intersect(&clip, &area, nullptr) == FALSE) {
    return;
  }
  ++paints_;
  const double height = allocatedHeight;
  const double top = labelRoom();
  const bool focused = gtk_widget_has_focus(entry_);
  const auto& s = theme::kScheme;
  const double line = focused ? 2.0 : 1.0;
  const double t = progress_.value;

  PangoLayout* layout = nullptr;
  double labelW = 0;
  double labelH = 0;
  if (!label_.empty()) {
    layout = labelLayoutFor(t);
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    labelW = w;
    labelH = h;
  }

  const Outline outline{allocatedWidth,
                        allocatedHeight,
                        top,
                        line,
                        t,
                        labelW,
                        focused    ? s.primary
                        : hovered_ ? s.onSurface
                                   : s.outline};
  // Stroked anew, the outline is most of the field's redraw at each keystroke
  // (the entry's redraw reaches it), and it only changes with the focus, the
  // hover, the float and the size: once the same outline is drawn twice, it
  // is kept in a surface like the window's and painted from there.
  if (outline == outline_ && t == target_) {
    if (!outlineCache_) {
      outlineCache_.reset(gdk_window_create_similar_surface(gtk_widget_get_window(frame_),
                                                            CAIRO_CONTENT_COLOR_ALPHA,
                                                            allocatedWidth, allocatedHeight));
      cairo_t* cached = cairo_create(outlineCache_.get());
      strokeOutline(cached, outline);
      cairo_destroy(cached);
    }
    cairo_set_source_surface(cr, outlineCache_.get(), 0, 0);
    cairo_paint(cr);
  } else {
    outline_ = outline;
    outlineCache_.reset();
    strokeOutline(cr, outline);
  }

  if (layout) {
    const double restY = top + (height - top) / 2;
    const double centerY = restY + (top - restY) * t;
    paint::setSource(cr, theme::rgba(focused ? s.primary : s.onSurfaceVariant));
    cairo_move_to(cr, kLabelX, centerY - labelH / 2);
    pango_cairo_show_layout(cr, layout);
  }
}

}  // namespace gloamer
