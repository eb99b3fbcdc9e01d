#pragma once

// One HTTP(S) GET with a client of its own: redirects followed up to a
// limit, a redirect from https to another scheme refused, the body read up to
// a bound.

#include <gio/gio.h>

#include <cstddef>
#include <optional>
#include <string>

#include "app/async/task.h"

namespace gloamer {

struct HttpReply {
  unsigned status = 0;
  std::optional<std::string> contentType;  // nullopt: no such header
  std::string body;
};

// Redirects followed in a row; one more is a failure.
inline constexpr int kMaxRedirects = 5;

// The most a reply's body may hold once decoded. A real reply is well under
// 1 KiB; this keeps a compressed bomb or an endless body from filling memory.
inline constexpr size_t kMaxReplyBody = size_t{64} * 1024;

// How long a request may stall: no byte moving for `idle` seconds, or not
// over `total` seconds after it began, ends it as timed out. Without them a
// server that accepts and never answers would hold the lookup for good.
struct HttpLimits {
  unsigned idleSeconds = 30;
  unsigned totalSeconds = 60;
};

// GETs url and reads the whole reply; a null tlsDatabase is the system's trust
// store, any other must be a file database. The exchange runs in a process of
// its own (fetcher; empty: the bundle's gloamer-fetch), whose client is made
// for this request and which has ended, with its connections, before the
// task completes; when the task is given up, the process is ended. Throws GioError
// for transport and TLS failures and for the limits (G_IO_ERROR_TIMED_OUT; a
// description ending ", uri=" + the request URL when the server could not be
// reached at all), std::runtime_error for too many redirects, an unusable
// redirect target, a redirect from https to another scheme, or a body beyond
// kMaxReplyBody; Cancelled when cancellable is cancelled.
Task<HttpReply> httpGet(std::string url, GTlsDatabase* tlsDatabase, GCancellable* cancellable,
                        HttpLimits limits = {}, std::string fetcher = {});

}  // namespace gloamer
