/*
 * Turns GIO errors into C++ exceptions, with cancellation as a type of its own, and joins two
 * cancellables into one that follows whichever is cancelled first.
 */
#include "app/async/gio_awaiter.h"

namespace gloamer {

void throwIfError(GError* error) {
  if (error == nullptr) {
    return;
  }
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // Copies what it needs, since the error is freed before either throw.
  GioError failure(error->domain, error->code, error->message != nullptr ? error->message : "");
  g_error_free(error);
  if (cancelled) {
    throw Cancelled();
  }
  throw failure;
}

EitherCancellable::EitherCancellable(GCancellable* first, GCancellable* second)
    : own_(g_cancellable_new()) {
  GCancellable* sources[] = {first, second};
  for (int i = 0; i < 2; ++i) {
    if (sources[i] == nullptr) {
      continue;
    }
    // The reference keeps the source alive until the destructor has disconnected from it.
    links_[i].source = GObjectPtr<GCancellable>::ref(sources[i]);
    // Runs at once when the source is already cancelled (and returns 0).
    links_[i].handler =
        g_cancellable_connect(sources[i], G_CALLBACK(+[](GCancellable*, gpointer own) {
                                g_cancellable_cancel(static_cast<GCancellable*>(own));
                              }),
                              own_.get(), nullptr);
  }
}

EitherCancellable::~EitherCancellable() {
  for (auto& link : links_) {
    // Zero means there is nothing to disconnect: the source was null or already cancelled.
    if (link.handler != 0) {
      g_cancellable_disconnect(link.source.get(), link.handler);
    }
  }
}

}  // namespace gloamer
