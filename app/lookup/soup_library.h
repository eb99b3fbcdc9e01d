#pragma once

// libsoup, opened at the first lookup rather than with the app library. It
// and the libraries it brings (Kerberos, SQLite, PSL, nghttp2, IDN) were
// about a twentieth of the work before the first frame, which needs none of
// them. The lookup calls libsoup only through this table, so the app
// library does not link it (--as-needed drops it); a direct call would
// bring it back into every start.

#include <libsoup/soup.h>

#include "app/async/task.h"
#include "app/glib/gobject_ptr.h"

namespace gloamer {

struct SoupLibrary {
  decltype(&soup_session_new_with_options) session_new_with_options;
  decltype(&soup_session_abort) session_abort;
  decltype(&soup_session_send_async) session_send_async;
  decltype(&soup_session_send_finish) session_send_finish;
  decltype(&soup_message_new_from_uri) message_new_from_uri;
  decltype(&soup_message_add_flags) message_add_flags;
  decltype(&soup_message_set_request_body_from_bytes) message_set_request_body_from_bytes;
  decltype(&soup_message_get_status) message_get_status;
  decltype(&soup_message_get_uri) message_get_uri;
  decltype(&soup_message_get_response_headers) message_get_response_headers;
  decltype(&soup_message_headers_get_one) message_headers_get_one;
  decltype(&soup_message_headers_get_list) message_headers_get_list;
};

// Opens libsoup on first use; the same table after that. Throws
// std::runtime_error when the library or one of its functions is missing
// (and tries again on the next call).
const SoupLibrary& soup();

// Sends message and gives its body stream once the reply's headers are in;
// Cancelled and GioError as the wrappers of gio_calls.h.
Task<GObjectPtr<GInputStream>> sessionSend(SoupSession* session, SoupMessage* message,
                                           GCancellable* cancellable);

}  // namespace gloamer
