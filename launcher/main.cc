#include "embedding/embedding.h"
#include "launcher/my_application.h"

int main(int argc, char** argv) {
  // The app library loads beside the toolkit's start (README.md, Threads).
  embedding_preload_app();
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
