#include <fontconfig/fontconfig.h>

#include "embedding/embedding.h"
#include "launcher/my_application.h"

int main(int argc, char** argv) {
  // Loading the font configuration takes milliseconds, and the toolkit waits
  // for it at the first text it measures. Begun here, it loads while the
  // toolkit sets itself up; the toolkit then finds it loaded.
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
