#include "app/async/gio_awaiter.h"

namespace gloamer {

void throwIfError(GError* error) {
  if (error == nullptr) {
    return;
  }
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  GioError failure(error->domain, error->code, error->message != nullptr ? error->message : "");
  g_error_free(error);
  if (cancelled) {
    throw Cancelled();
  }
  throw failure;
}

}  // namespace gloamer
