#include "app/ui/switch_row.h"

#include <utility>

#include "app/ui/material_switch.h"

namespace gloamer {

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
  // One grid: the texts in the first column, the switch beside both.
  GtkWidget* content = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(content), 16);
  gtk_grid_set_row_spacing(GTK_GRID(content), 2);
  gtk_widget_set_margin_start(content, 16);
  gtk_widget_set_margin_end(content, 24);
  gtk_widget_set_margin_top(content, 8);
  gtk_widget_set_margin_bottom(content, 8);
  gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(row_, -1, 72);
  gtk_widget_set_hexpand(title_, TRUE);
  gtk_widget_set_hexpand(subtitle_, TRUE);
  gtk_widget_set_valign(switch_, GTK_ALIGN_CENTER);
  gtk_grid_attach(GTK_GRID(content), title_, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(content), subtitle_, 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(content), switch_, 1, 0, 1, 2);
  gtk_container_add(GTK_CONTAINER(row_), content);
  // No window of its own to draw in, only one for input: a control inside a
  // window of its own in a scrolled column is reported off the screen by the
  // toolkit's accessibility as soon as the column scrolls past its window's
  // height. So the row draws its state layers itself.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(row_), FALSE);
  connectSignal<gboolean(GtkWidget*, cairo_t*)>(row_, "draw", [](GtkWidget* row, cairo_t* cr) {
    gtk_render_background(gtk_widget_get_style_context(row), cr, 0, 0,
                          gtk_widget_get_allocated_width(row),
                          gtk_widget_get_allocated_height(row));
    return FALSE;
  });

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
        pressedOnSwitch_ = overSwitch(x, y);
        showPressed(true);
      });
  // As with a button, a press dragged off the row loses its look, gets it
  // back on coming back, and released outside the row is no tap. A press on
  // the row reports the pointer's moves; one on the switch holds the pointer
  // in the switch's window, which reports only its crossings.
  for (const char* crossing : {"enter-notify-event", "leave-notify-event"}) {
    connectSignal<gboolean(GtkWidget*, GdkEventCrossing*)>(
        switch_, crossing, [this](GtkWidget*, GdkEventCrossing* event) {
          int x = 0;
          int y = 0;
          if (gtk_gesture_is_active(tap_.get()) &&
              gtk_widget_translate_coordinates(switch_, row_, static_cast<int>(event->x),
                                               static_cast<int>(event->y), &x, &y)) {
            showPressed(inside(x, y));
          }
          return FALSE;
        });
  }
  connectSignal<void(GtkGesture*, GdkEventSequence*)>(
      tap_.get(), "update", [this](GtkGesture* gesture, GdkEventSequence* sequence) {
        double x = 0;
        double y = 0;
        if (gtk_gesture_get_point(gesture, sequence, &x, &y)) {
          showPressed(inside(x, y));
        }
      });
  connectSignal<void(GtkGestureMultiPress*, gint, gdouble, gdouble)>(
      tap_.get(), "released", [this](GtkGestureMultiPress*, gint, gdouble x, gdouble y) {
        clearPressed();
        if (inside(x, y)) {
          // The switch takes the keyboard focus first: a screen reader speaks
          // the state changes of the focused control alone, and the switch's
          // new state is what the click is for.
          gtk_widget_grab_focus(switch_);
          gtk_switch_set_active(toggle(), value() ? FALSE : TRUE);
        }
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

void SwitchRow::showPressed(bool pressed) {
  if (!pressed) {
    clearPressed();
    gtk_widget_unset_state_flags(row_, GTK_STATE_FLAG_PRELIGHT);
    return;
  }
  gtk_widget_set_state_flags(row_, GTK_STATE_FLAG_PRELIGHT, FALSE);
  gtk_widget_set_state_flags(pressedOnSwitch_ ? switch_ : row_, GTK_STATE_FLAG_ACTIVE, FALSE);
}

bool SwitchRow::inside(double x, double y) const {
  return x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(row_) &&
         y < gtk_widget_get_allocated_height(row_);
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
