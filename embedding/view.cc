#include <gmodule.h>

#include <cstdio>
#include <cstdlib>

#include "embedding/embedding.h"

struct _EmbeddingView {
  GtkBin parent_instance;
  EmbeddingProject* project;
  gboolean started;
  guint start_source;
};

G_DEFINE_TYPE(EmbeddingView, embedding_view, GTK_TYPE_BIN)

namespace {

GtkContainer* running_host = nullptr;
char** running_arguments = nullptr;
const char* const empty_arguments[] = {nullptr};

using AppFunction = void (*)();

gchar* default_library_path() {
  const char* program = embedding_program_path();
  g_autofree gchar* dir = g_path_get_dirname(program != nullptr ? program : ".");
  return g_build_filename(dir, "lib", "libgloamer_app.so", nullptr);
}

// An app library, opened for the whole process (it is never unloaded), with
// every symbol bound at the opening, and its symbols kept to itself.
GModule* open_app_library(const char* path) { return g_module_open(path, G_MODULE_BIND_LOCAL); }

// The view's app library, opened once, by whichever thread asks first: the
// preload's, when the program made one. NULL when it cannot be opened; the
// start then opens it again, to say why.
GModule* default_app_library() {
  static gsize module = 0;
  if (g_once_init_enter(&module)) {
    g_autofree gchar* path = default_library_path();
    GModule* opened = open_app_library(path);
    // g_once keeps 0 for "not yet": a failure is kept as the marker 1.
    g_once_init_leave(&module, opened != nullptr ? reinterpret_cast<gsize>(opened) : 1);
  }
  return module != 1 ? reinterpret_cast<GModule*>(module) : nullptr;
}

gboolean start_app(GtkContainer* host, GModule* module, const char* library_path, char** arguments,
                   GError** error) {
  gpointer register_services = nullptr;
  gpointer app_main = nullptr;
  if (!g_module_symbol(module, EMBEDDING_APP_REGISTER_SYMBOL, &register_services) ||
      !g_module_symbol(module, EMBEDDING_APP_MAIN_SYMBOL, &app_main)) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                "the app library %s lacks its entry points (%s, %s)", library_path,
                EMBEDDING_APP_REGISTER_SYMBOL, EMBEDDING_APP_MAIN_SYMBOL);
    return FALSE;
  }
  running_host = host;
  running_arguments = arguments;
  reinterpret_cast<AppFunction>(register_services)();
  reinterpret_cast<AppFunction>(app_main)();
  return TRUE;
}

gboolean cannot_load(const char* library_path, GError** error) {
  g_set_error(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "cannot load the app library %s: %s",
              library_path, g_module_error());
  return FALSE;
}

}  // namespace

gboolean embedding_runtime_start(GtkContainer* host, const char* library_path, char** arguments,
                                 GError** error) {
  GModule* module = open_app_library(library_path);
  if (module == nullptr) {
    return cannot_load(library_path, error);
  }
  return start_app(host, module, library_path, arguments, error);
}

GtkContainer* embedding_runtime_host(void) { return running_host; }

const char* embedding_program_path(void) {
  // Read once, by whichever thread asks first, and never freed: it serves
  // until the process ends. A failed read is kept as the empty marker.
  static const char no_path = '\0';
  static gsize path = 0;
  if (g_once_init_enter(&path)) {
    gchar* read = g_file_read_link("/proc/self/exe", nullptr);
    g_once_init_leave(&path, reinterpret_cast<gsize>(read != nullptr ? read : &no_path));
  }
  const char* result = reinterpret_cast<const char*>(path);
  return result != &no_path ? result : nullptr;
}

const char* const* embedding_runtime_entrypoint_arguments(void) {
  return running_arguments != nullptr ? running_arguments : empty_arguments;
}

// The view holds the window's focus only until the app is there: the focus
// goes on to the app's first control, so that typing lands there.
static gboolean pass_focus_to_app(GtkWidget* view) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(view));
  return child != nullptr && gtk_widget_child_focus(child, GTK_DIR_TAB_FORWARD) ? TRUE : FALSE;
}

static gboolean embedding_view_start_app(gpointer data) {
  EmbeddingView* self = EMBEDDING_VIEW(data);
  self->start_source = 0;
  g_autofree gchar* path = default_library_path();
  g_autoptr(GError) error = nullptr;
  char** arguments = embedding_project_get_entrypoint_arguments(self->project);
  GModule* module = default_app_library();
  // Opened again when it failed, to say why on this thread.
  const gboolean started =
      module != nullptr ? start_app(GTK_CONTAINER(self), module, path, arguments, &error)
                        : embedding_runtime_start(GTK_CONTAINER(self), path, arguments, &error);
  if (!started) {
    // Nothing can run without the app; say why and leave.
    std::fprintf(stderr, "gloamer: %s\n", error->message);
    std::exit(EXIT_FAILURE);
  }
  if (gtk_widget_is_focus(GTK_WIDGET(self))) {
    pass_focus_to_app(GTK_WIDGET(self));
  }
  return G_SOURCE_REMOVE;
}

static void embedding_view_grab_focus(GtkWidget* widget) {
  if (!pass_focus_to_app(widget)) {
    GTK_WIDGET_CLASS(embedding_view_parent_class)->grab_focus(widget);
  }
}

static void embedding_view_realize(GtkWidget* widget) {
  GTK_WIDGET_CLASS(embedding_view_parent_class)->realize(widget);
  EmbeddingView* self = EMBEDDING_VIEW(widget);
  if (self->started) {
    return;
  }
  self->started = TRUE;
  // The host is realized while it is still being set up (plug-ins, focus);
  // the app starts once that is over, yet before the first frame is drawn.
  self->start_source =
      g_idle_add_full(G_PRIORITY_HIGH_IDLE, embedding_view_start_app, self, nullptr);
}

static void embedding_view_dispose(GObject* object) {
  EmbeddingView* self = EMBEDDING_VIEW(object);
  if (running_host == GTK_CONTAINER(self)) {
    running_host = nullptr;
  }
  g_clear_handle_id(&self->start_source, g_source_remove);
  g_clear_object(&self->project);
  G_OBJECT_CLASS(embedding_view_parent_class)->dispose(object);
}

// The view takes the window's first keyboard focus and hands it on; moving
// the focus always goes into the app: a focusable container would otherwise
// keep Tab on itself and never hand it to the app's controls.
static gboolean embedding_view_focus(GtkWidget* widget, GtkDirectionType direction) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  return child != nullptr && gtk_widget_child_focus(child, direction) ? TRUE : FALSE;
}

static void embedding_view_class_init(EmbeddingViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = embedding_view_dispose;
  GTK_WIDGET_CLASS(klass)->realize = embedding_view_realize;
  GTK_WIDGET_CLASS(klass)->focus = embedding_view_focus;
  GTK_WIDGET_CLASS(klass)->grab_focus = embedding_view_grab_focus;
}

static void embedding_view_init(EmbeddingView* self) {
  gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
}

void embedding_preload_app(void) {
  g_thread_unref(g_thread_new(
      "app-library",
      +[](gpointer) -> gpointer {
        default_app_library();
        return nullptr;
      },
      nullptr));
}

// A library that cannot be loaded here is reported by the start.
static void prepare_app(void) {
  GModule* module = default_app_library();
  gpointer prepare = nullptr;
  if (module != nullptr && g_module_symbol(module, EMBEDDING_APP_PREPARE_SYMBOL, &prepare)) {
    reinterpret_cast<AppFunction>(prepare)();
  }
}

EmbeddingView* embedding_view_new(EmbeddingProject* project) {
  prepare_app();
  EmbeddingView* view = EMBEDDING_VIEW(g_object_new(embedding_view_get_type(), nullptr));
  view->project = EMBEDDING_PROJECT(g_object_ref(project));
  return view;
}
