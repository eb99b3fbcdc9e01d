/*
 * Carries the launcher's argument vector as a bare pointer to the view, which reads it back when
 * it starts the app.
 */
#include "embedding/embedding.h"

struct _EmbeddingProject {
  GObject parent_instance;
  char** arguments;  // borrowed from the launcher
};

G_DEFINE_TYPE(EmbeddingProject, embedding_project, G_TYPE_OBJECT)

static void embedding_project_class_init(EmbeddingProjectClass* /*klass*/) {}

static void embedding_project_init(EmbeddingProject* /*self*/) {}

EmbeddingProject* embedding_project_new(void) {
  return EMBEDDING_PROJECT(g_object_new(embedding_project_get_type(), nullptr));
}

void embedding_project_set_entrypoint_arguments(EmbeddingProject* project, char** arguments) {
  g_return_if_fail(EMBEDDING_IS_PROJECT(project));
  project->arguments = arguments;
}

char** embedding_project_get_entrypoint_arguments(EmbeddingProject* project) {
  g_return_val_if_fail(EMBEDDING_IS_PROJECT(project), nullptr);
  // NULL until the setter runs, as GObject zeroes new instances; the runtime then gives the app an
  // empty list.
  return project->arguments;
}
