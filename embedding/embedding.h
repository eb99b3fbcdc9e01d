#pragma once

// The UI runtime's Linux embedding: a project naming what to run, and a view
// that shows the app and starts it by loading the app library from lib/.

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define EMBEDDING_EXPORT __attribute__((visibility("default")))

G_DECLARE_FINAL_TYPE(EmbeddingProject, embedding_project, EMBEDDING, PROJECT, GObject)
G_DECLARE_FINAL_TYPE(EmbeddingView, embedding_view, EMBEDDING, VIEW, GtkBin)

typedef struct _EmbeddingPluginRegistry EmbeddingPluginRegistry;
#define EMBEDDING_PLUGIN_REGISTRY(view) ((EmbeddingPluginRegistry*)(view))

EMBEDDING_EXPORT EmbeddingProject* embedding_project_new(void);
// The vector stays owned by the caller and must outlive the project.
EMBEDDING_EXPORT void embedding_project_set_entrypoint_arguments(EmbeddingProject* project,
                                                                 char** arguments);
EMBEDDING_EXPORT char** embedding_project_get_entrypoint_arguments(EmbeddingProject* project);

// Loads the app library as the view is made and runs its preparation, if it
// has one; runs its service registration and entry point once the view is
// realized. Keeps a reference to the project.
EMBEDDING_EXPORT EmbeddingView* embedding_view_new(EmbeddingProject* project);

// Starts loading the view's app library in a thread of its own, with every
// symbol bound, so that the view finds it loaded. Call it first thing: the
// loading then overlaps the toolkit's start. A library that cannot be
// loaded is reported by the view, as without this call.
EMBEDDING_EXPORT void embedding_preload_app(void);

// For the app library, while its entry point runs and after: the view it runs
// in (its UI goes there) and the entry-point arguments.
EMBEDDING_EXPORT GtkContainer* embedding_runtime_host(void);
EMBEDDING_EXPORT const char* const* embedding_runtime_entrypoint_arguments(void);

// The running program's path, symbolic links resolved, read once; NULL when
// it cannot be read. Its folder is the bundle's: lib/ and data/ live there.
EMBEDDING_EXPORT const char* embedding_program_path(void);

// Calls callback(data) once the first frame of widget's window has gone out
// to the display (from the main loop, after the frame's paint), for work that
// nothing in that frame needs; at once when widget has no frame clock (it is
// not on screen). destroy(data) follows the call, or the cancel. Returns a
// handle for embedding_cancel_after_first_frame, NULL when it has called
// already.
typedef struct _EmbeddingFirstFrameWait EmbeddingFirstFrameWait;
EMBEDDING_EXPORT EmbeddingFirstFrameWait* embedding_after_first_frame(GtkWidget* widget,
                                                                      GSourceFunc callback,
                                                                      gpointer data,
                                                                      GDestroyNotify destroy);
// Stops a wait that has not called yet; NULL does nothing. A wait that has
// called has freed itself: it is cancelled no more.
EMBEDDING_EXPORT void embedding_cancel_after_first_frame(EmbeddingFirstFrameWait* wait);

// Loads an app library from an explicit path into a host container; used by
// the view and by test programs that run the app in a window of their own.
// Returns FALSE and sets error when the library or its entry points are missing.
EMBEDDING_EXPORT gboolean embedding_runtime_start(GtkContainer* host, const char* library_path,
                                                  char** arguments, GError** error);

// Names the app library must export.
#define EMBEDDING_APP_REGISTER_SYMBOL "gloamer_app_register_services"
#define EMBEDDING_APP_MAIN_SYMBOL "gloamer_app_main"
// And one it may: run as the view is made, before its window is first
// styled, for what the window's first look depends on (a style sheet added
// later makes the toolkit style the whole window again).
#define EMBEDDING_APP_PREPARE_SYMBOL "gloamer_app_prepare"

G_END_DECLS
