// Preloaded into the launcher to make application registration fail the way
// GIO reports it: FALSE with an error. With a non-unique application GIO has
// no failure that can be provoked from outside the process.

#include <gio/gio.h>

extern "C" __attribute__((visibility("default"))) gboolean g_application_register(
    GApplication* /*application*/, GCancellable* /*cancellable*/, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "injected registration failure");
  return FALSE;
}
