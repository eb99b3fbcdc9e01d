#pragma once

// libsoup's send as an awaitable, in the manner of app/async/gio_calls.h.
// It stands here rather than in the async layer, which the app library links
// and which must not bring libsoup into it: only the lookup's own process
// uses libsoup.

#include <libsoup/soup.h>

#include "app/async/task.h"
#include "app/glib/gobject_ptr.h"

namespace gloamer {

// Sends message and gives its body stream once the reply's headers are in;
// Cancelled and GioError as the wrappers of gio_calls.h.
Task<GObjectPtr<GInputStream>> sessionSend(SoupSession* session, SoupMessage* message,
                                           GCancellable* cancellable);

}  // namespace gloamer
