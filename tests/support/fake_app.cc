// A stand-in app library for driving the launcher from outside. It reports on
// stdout, one line each: that its service registration ran, then from its
// entry point the entry-point arguments it was handed, then, at the first
// frame, the window it was placed in. With GLOAMER_FAKE_APP_QUIT set it then
// quits the application; otherwise it stays open. Built without
// FAKE_APP_HAS_MAIN it lacks its entry point.

#include <gtk/gtk.h>

#include <cstdio>

#include "embedding/embedding.h"

extern "C" {

EMBEDDING_EXPORT void gloamer_app_register_services() {
  std::printf("fake-app: register\n");
  std::fflush(stdout);
}

#ifdef FAKE_APP_HAS_MAIN
namespace {

void reportWindow(GtkWidget* view) {
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(view));
  GtkWidget* titlebar = gtk_window_get_titlebar(window);
  const char* title = gtk_window_get_title(window);
  std::printf("fake-app: window title [%s] view %dx%d\n", title != nullptr ? title : "(none)",
              gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
  if (titlebar == nullptr) {
    std::printf("fake-app: no title bar of its own\n");
  } else if (GTK_IS_HEADER_BAR(titlebar)) {
    GtkHeaderBar* bar = GTK_HEADER_BAR(titlebar);
    std::printf("fake-app: header bar [%s] close button %s visible %s\n",
                gtk_header_bar_get_title(bar),
                gtk_header_bar_get_show_close_button(bar) ? "on" : "off",
                gtk_widget_get_visible(titlebar) ? "yes" : "no");
  } else {
    std::printf("fake-app: title bar %s\n", G_OBJECT_TYPE_NAME(titlebar));
  }
  std::fflush(stdout);
}

}  // namespace

EMBEDDING_EXPORT void gloamer_app_main() {
  const char* const* arguments = embedding_runtime_entrypoint_arguments();
  GtkWidget* view = GTK_WIDGET(embedding_runtime_host());
  // Activation is over when the app starts: the view already has the focus.
  std::printf("fake-app: main, %u arguments, %s\n", g_strv_length(const_cast<gchar**>(arguments)),
              gtk_widget_has_focus(view) ? "view focused" : "view not focused");
  for (const char* const* a = arguments; *a != nullptr; ++a) {
    std::printf("fake-app: argument [%s]\n", *a);
  }
  std::fflush(stdout);
  // The window's first frame comes after the entry point; by then the view
  // has its place in the window.
  static gulong handler = 0;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(view);
  handler =
      g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* painted, gpointer data) {
                         g_signal_handler_disconnect(painted, handler);
                         reportWindow(GTK_WIDGET(data));
                         if (g_getenv("GLOAMER_FAKE_APP_QUIT") != nullptr) {
                           g_application_quit(g_application_get_default());
                         }
                       }),
                       view);
}
#endif
}
