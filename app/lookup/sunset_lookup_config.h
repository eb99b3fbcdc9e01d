#pragma once

// Where the sunset lookup sends its requests, and whom it trusts there.

#include <gio/gio.h>

#include <string>

#include "app/glib/gobject_ptr.h"
#include "app/lookup/https_get.h"

namespace gloamer {

struct SunsetLookupConfig {
  std::string baseUrl;                   // "https://" + host[:port]
  GObjectPtr<GTlsDatabase> tlsDatabase;  // null: the system's trust store
  HttpLimits limits;
};

// The configuration every lookup of the process uses; the forecast host the
// build names unless a test points it elsewhere.
SunsetLookupConfig& sunsetLookupConfig();

}  // namespace gloamer
