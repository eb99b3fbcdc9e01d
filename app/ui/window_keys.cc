#include "app/ui/window_keys.h"

#include "app/glib/gobject_ptr.h"

namespace gloamer {

namespace {

// What the close button does: a close request, which the window's owner may
// still refuse; the last window closed ends the application.
gboolean closeWindow(GtkAccelGroup*, GObject* window, guint, GdkModifierType, gpointer) {
  gtk_window_close(GTK_WINDOW(window));
  return TRUE;
}

gboolean quit(GtkAccelGroup*, GObject* window, guint, GdkModifierType, gpointer) {
  GtkApplication* application = gtk_window_get_application(GTK_WINDOW(window));
  if (application == nullptr) {
    gtk_window_close(GTK_WINDOW(window));
    return TRUE;
  }
  // Closing a window takes it off the application's list.
  GList* windows = g_list_copy(gtk_application_get_windows(application));
  for (GList* l = windows; l != nullptr; l = l->next) {
    gtk_window_close(GTK_WINDOW(l->data));
  }
  g_list_free(windows);
  return TRUE;
}

void install(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(toplevel) || g_object_get_data(G_OBJECT(toplevel), "gloamer-window-keys")) {
    return;
  }
  const GObjectPtr<GtkAccelGroup> keys(gtk_accel_group_new());
  gtk_accel_group_connect(keys.get(), GDK_KEY_w, GDK_CONTROL_MASK, GtkAccelFlags(0),
                          g_cclosure_new(G_CALLBACK(closeWindow), nullptr, nullptr));
  gtk_accel_group_connect(keys.get(), GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                          g_cclosure_new(G_CALLBACK(quit), nullptr, nullptr));
  gtk_window_add_accel_group(GTK_WINDOW(toplevel), keys.get());
  g_object_set_data(G_OBJECT(toplevel), "gloamer-window-keys", keys.get());
}

}  // namespace

void installWindowKeys(GtkWidget* widget) {
  install(widget);
  g_signal_connect(widget, "hierarchy-changed",
                   G_CALLBACK(+[](GtkWidget* w, GtkWidget*, gpointer) { install(w); }), nullptr);
}

}  // namespace gloamer
