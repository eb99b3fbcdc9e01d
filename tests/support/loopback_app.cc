// The app library as built, for tests that run the built program: its sunset
// lookups go to the test's own HTTPS server, named by GLOAMER_TEST_FORECAST_URL
// and trusted through the authority file GLOAMER_TEST_FORECAST_CA, and to no
// other host. With GLOAMER_TEST_CLOCK_OFFSET_US (microseconds, may be
// negative) its alarm reads a real-time clock moved by that much, so that a
// test brings an alarm minute seconds near.

#include <cstdio>
#include <cstdlib>

#include "app/alarm/clock.h"
#include "app/lookup/sunset_lookup_config.h"
#include "app/shell/gloamer_app.h"
#include "app/shell/services.h"
#include "embedding/embedding.h"

namespace {

[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "loopback app: %s\n", message);
  std::exit(EXIT_FAILURE);
}

}  // namespace

extern "C" {

EMBEDDING_EXPORT void gloamer_app_register_services() {
  const char* url = std::getenv("GLOAMER_TEST_FORECAST_URL");
  const char* authority = std::getenv("GLOAMER_TEST_FORECAST_CA");
  if (url == nullptr || authority == nullptr) {
    fail("GLOAMER_TEST_FORECAST_URL and _CA must be set");
  }
  GError* error = nullptr;
  GTlsDatabase* trust = g_tls_file_database_new(authority, &error);
  if (trust == nullptr) {
    fail(error->message);
  }
  gloamer::SunsetLookupConfig& config = gloamer::sunsetLookupConfig();
  config.baseUrl = url;
  config.tlsDatabase = gloamer::GObjectPtr<GTlsDatabase>(trust);
  gloamer::Services& services = gloamer::services();
  if (const char* offset = std::getenv("GLOAMER_TEST_CLOCK_OFFSET_US")) {
    gint64 offsetUs = 0;
    if (g_ascii_string_to_signed(offset, 10, G_MININT64, G_MAXINT64, &offsetUs, nullptr) == FALSE) {
      fail("GLOAMER_TEST_CLOCK_OFFSET_US is not a whole number");
    }
    // Read by the screen for as long as the process runs.
    static const gloamer::SystemClock moved(offsetUs);
    services.clock = &moved;
  }
  gloamer::bindServices(services, gloamer::defaultServiceBindings());
}

EMBEDDING_EXPORT void gloamer_app_main() {
  gloamer::ensureToolkitInitialized();
  gloamer::runApp(embedding_runtime_host(), gloamer::GloamerApp(gloamer::services()).build());
}
}
