/*
 * Builds GDK events by hand and gives them to GTK as if the display had sent them. The key, focus
 * and click functions each find the target window, fill in an event and pass it to dispatch(),
 * which names the device, delivers the event, frees it and lets urgent follow-up work run.
 * insertText() goes through the accessible interface instead, but settles in the same way. The
 * widgets must be realized, since the events need their windows.
 */
#include "tests/support/input.h"

namespace gloamer::testing {

namespace {

guint32 nextTime() {
  static guint32 time = 1000;
  // Times rise by 10 ms per event (1010, 1020, ...), so that no event looks older than the one
  // before.
  return time += 10;
}

GdkSeat* seatOf(GdkWindow* window) {
  return gdk_display_get_default_seat(gdk_window_get_display(window));
}

// Runs what the main loop runs straight after an event, before the next one
// (a field tells its handler about an edit then), and nothing later.
void settle() {
  bool done = false;
  g_idle_add_full(
      G_PRIORITY_HIGH + 1,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &done, nullptr);
  while (!done) {
    g_main_context_iteration(nullptr, TRUE);
  }
}

void dispatch(GdkEvent* event, GdkDevice* device) {
  gdk_event_set_device(event, device);
  gdk_event_set_source_device(event, device);
  gtk_main_do_event(event);
  // Also drops the event's reference to its window, which is why the callers take one with
  // g_object_ref.
  gdk_event_free(event);
  settle();
}

// The window that receives widget's pointer events: its own, or the input-only
// window that a windowless widget (a switch) keeps inside its parent's.
GdkWindow* eventWindowOf(GtkWidget* widget, int* dx, int* dy) {
  GdkWindow* window = gtk_widget_get_window(widget);
  for (GList* l = gdk_window_peek_children(window); l != nullptr; l = l->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
    if (owner == widget) {
      *dx = 0;
      *dy = 0;
      return GDK_WINDOW(l->data);
    }
  }
  // Coordinates in a shared window are relative to that window, not the widget.
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  gpointer owner = nullptr;
  gdk_window_get_user_data(window, &owner);
  // A widget allocated at (20, 30) in its parent's window gets a click at (5, 5) sent as (25, 35).
  const bool own = owner == widget;
  *dx = own ? 0 : a.x;
  *dy = own ? 0 : a.y;
  return window;
}

}  // namespace

void focusWindow(GtkWidget* widget, bool in) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(window));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = in ? TRUE : FALSE;
  dispatch(event, gdk_seat_get_keyboard(seatOf(window)));
}

void pressKey(GtkWidget* widget, guint keyval, GdkModifierType state) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)),
                                    keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = nextTime();
    event->key.state = state;
    event->key.keyval = keyval;
    // A key that the current layout lacks goes out with keycode 0 and is known by its keyval
    // alone.
    event->key.hardware_keycode = count > 0 ? keys[0].keycode : 0;
    event->key.group = count > 0 ? keys[0].group : 0;
    dispatch(event, gdk_seat_get_keyboard(seatOf(window)));
  }
  g_free(keys);
}

void typeText(GtkWidget* widget, const std::string& text) {
  for (char c : text) {
    pressKey(widget, gdk_unicode_to_keyval(static_cast<guchar>(c)));
  }
}

void insertText(GtkWidget* entry, const std::string& text) {
  gint position = gtk_editable_get_position(GTK_EDITABLE(entry));
  atk_editable_text_insert_text(ATK_EDITABLE_TEXT(gtk_widget_get_accessible(entry)), text.c_str(),
                                static_cast<gint>(text.size()), &position);
  settle();
}

void click(GtkWidget* widget, double x, double y) {
  int dx = 0;
  int dy = 0;
  GdkWindow* window = eventWindowOf(widget, &dx, &dy);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = nextTime();
    event->button.x = x + dx;
    event->button.y = y + dy;
    event->button.button = GDK_BUTTON_PRIMARY;
    // The state tells what was held before the event, so the button shows as down only on the
    // release.
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    dispatch(event, gdk_seat_get_pointer(seatOf(window)));
  }
}

}  // namespace gloamer::testing
