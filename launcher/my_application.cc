#include "launcher/my_application.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "embedding/embedding.h"
#include "launcher/generated_plugin_registrant.h"

struct _MyApplication {
  GtkApplication parent_instance;
  char** forwarded_arguments;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace {

// GNOME Shell draws client-side decorations well; other X11 window managers
// get their own title bar.
bool use_header_bar(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (screen != nullptr && GDK_IS_X11_SCREEN(screen)) {
    const gchar* wm_name = gdk_x11_screen_get_window_manager_name(screen);
    if (g_strcmp0(wm_name, "GNOME Shell") != 0) {
      return false;
    }
  }
#else
  (void)window;
#endif
  return true;
}

// Task switchers show the icon installed under the application id. The
// build tree keeps a copy in data/icons beside the program, so that the
// program run from there shows it too. Looking the icon up in the theme and
// loading it is no part of the window's first look: it waits until the
// first frame has gone out.
gboolean set_window_icon(gpointer window) {
  if (const char* program = embedding_program_path()) {
    g_autofree gchar* dir = g_path_get_dirname(program);
    g_autofree gchar* icons = g_build_filename(dir, "data", "icons", nullptr);
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons);
  }
  // The default reaches windows made later; one already shown needs its own.
  gtk_window_set_default_icon_name(GLOAMER_APP_ID);
  gtk_window_set_icon_name(GTK_WINDOW(window), GLOAMER_APP_ID);
  return G_SOURCE_REMOVE;
}

}  // namespace

static void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  if (use_header_bar(window)) {
    GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(header_bar));
    gtk_header_bar_set_title(header_bar, "gloamer");
    gtk_header_bar_set_show_close_button(header_bar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
  } else {
    gtk_window_set_title(window, "gloamer");
  }

  gtk_window_set_default_size(window, 1280, 720);

  EmbeddingProject* project = embedding_project_new();
  embedding_project_set_entrypoint_arguments(project, self->forwarded_arguments);

  // Made before the window shows, so that the app's style sheet is there
  // when the window is first styled.
  EmbeddingView* view = embedding_view_new(project);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(window));
  embedding_after_first_frame(GTK_WIDGET(window), set_window_icon, g_object_ref(window),
                              g_object_unref);

  gloamer_register_plugins(EMBEDDING_PLUGIN_REGISTRY(view));

  gtk_widget_grab_focus(GTK_WIDGET(view));
  g_object_unref(project);
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  // The program name stays behind; the app receives only what follows it. A
  // caller may exec us with no argv[0] at all; that still forwards nothing.
  gchar** after_program = (*arguments)[0] != nullptr ? *arguments + 1 : *arguments;
  self->forwarded_arguments = g_strdupv(after_program);

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_log(nullptr, G_LOG_LEVEL_WARNING, "Failed to register: %s", error->message);
    *exit_status = 1;
    return TRUE;
  }

  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  g_clear_pointer(&self->forwarded_arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
}

static void my_application_init(MyApplication* /*self*/) {}

MyApplication* my_application_new() {
  g_set_prgname(GLOAMER_APP_ID);
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", GLOAMER_APP_ID,
                                     "flags", G_APPLICATION_NON_UNIQUE, nullptr));
}
