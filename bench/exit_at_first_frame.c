// A GTK 3 module that ends its program as soon as the first frame of the
// first top-level window to be mapped has been painted, so that whatever
// counts the program's work from exec (bench/instructions) counts it to the
// first frame and nothing after. Any GTK 3 program loads it unchanged:
//
//   GTK_MODULES=/path/to/exit_at_first_frame.so PROGRAM ARGS...
//
// The frame clock's after-paint comes once the frame's drawing is done; the
// drawing still waits in the display connection's buffer until the main
// loop turns again, so it is flushed here, as that turn would have, and the
// process leaves at once: no exit handlers, no teardown.
#include <gtk/gtk.h>
#include <unistd.h>

static void on_after_paint(GdkFrameClock* clock, gpointer window) {
  (void)clock;
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window)));
  _exit(0);
}

static gboolean on_map(GSignalInvocationHint* hint, guint n_values, const GValue* values,
                       gpointer data) {
  (void)hint;
  (void)n_values;
  (void)data;
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
  // Menus and tooltips are popups; only a window of the program's own counts.
  if (!GTK_IS_WINDOW(widget) ||
      gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_TOPLEVEL) {
    return TRUE;
  }
  // The widget is realized before "map" is emitted, so it has its clock.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (clock == NULL) {
    return TRUE;
  }
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), widget);
  return FALSE;
}

G_MODULE_EXPORT void gtk_module_init(gint* argc, gchar*** argv);

G_MODULE_EXPORT void gtk_module_init(gint* argc, gchar*** argv) {
  (void)argc;
  (void)argv;
  // The signal exists once the widget class does; the class is kept for
  // the whole process.
  g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, NULL, NULL);
}
