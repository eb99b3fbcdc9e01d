/*
 * Wraps libsoup's callback-style send as a task that yields the reply's body stream.
 */
#include "app/lookup/soup_send.h"

#include "app/async/gio_awaiter.h"

namespace gloamer {

Task<GObjectPtr<GInputStream>> sessionSend(SoupSession* session, SoupMessage* message,
                                           GCancellable* cancellable) {
  // The lambdas copy bare pointers and take no references to session or message.
  return gioAwait(
      cancellable,
      [=](GAsyncReadyCallback cb, gpointer data) {
        soup_session_send_async(session, message, G_PRIORITY_DEFAULT, cancellable, cb, data);
      },
      [=](const AsyncResult& r, GError** error) {
        return GObjectPtr<GInputStream>(soup_session_send_finish(session, r.get(), error));
      });
}

}  // namespace gloamer
