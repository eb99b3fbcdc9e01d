// The least GTK 3 program that does what Gloamer's launcher must: a
// GtkApplication with one 1280 x 720 window, a header bar and one entry.
// It is the floor Gloamer is measured against; bench/first_frame sees its
// first frame from outside, exactly as it sees Gloamer's.
#include <gtk/gtk.h>

static void activate(GApplication* app, gpointer data) {
  (void)data;
  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(app));
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), "reference");
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_widget_show(header);
  gtk_window_set_titlebar(GTK_WINDOW(window), header);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_container_add(GTK_CONTAINER(window), gtk_entry_new());
  gtk_widget_show_all(window);
}

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new("org.gloamer.reference", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
