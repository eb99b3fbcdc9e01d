#pragma once

// The HTTP(S) exchange itself, run in the process that calls it: the
// lookup's own short-lived process runs it (fetch_main.cc), so that the HTTP
// and TLS libraries, and the trust store they parse, never stay in the
// program's memory.

#include <gio/gio.h>

#include <string>

#include "app/async/task.h"
#include "app/lookup/https_get.h"

namespace gloamer {

// What httpGet does, here, with a client of this process.
Task<HttpReply> httpGetHere(std::string url, GTlsDatabase* tlsDatabase, GCancellable* cancellable,
                            HttpLimits limits = {});

}  // namespace gloamer
