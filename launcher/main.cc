#include <fontconfig/fontconfig.h>

#include "embedding/embedding.h"
#include "launcher/my_application.h"

int main(int argc, char** argv) {
  // The font configuration, loaded before the toolkit starts loading it in
  // a thread of its own with the first font map: it then finds it loaded.
  // That saves the main thread nothing measurable, but leaves 0.2 MiB less
  // resident (README.md, Threads). The app library loads beside it.
  g_thread_unref(g_thread_new(
      "font-config",
      +[](gpointer) -> gpointer {
        FcInit();
        return nullptr;
      },
      nullptr));
  embedding_preload_app();
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
