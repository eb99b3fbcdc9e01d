// The app library as built, for tests that run the built program: its sunset
// lookups go to the test's own HTTPS server, named by GLOAMER_TEST_FORECAST_URL
// and trusted through the authority file GLOAMER_TEST_FORECAST_CA, and to no
// other host.

#include <cstdio>
#include <cstdlib>

#include "app/lookup/sunset_lookup_config.h"
#include "app/shell/gloamer_app.h"
#include "app/shell/services.h"
#include "embedding/embedding.h"

extern "C" {

EMBEDDING_EXPORT void gloamer_app_register_services() {
  const char* url = std::getenv("GLOAMER_TEST_FORECAST_URL");
  const char* authority = std::getenv("GLOAMER_TEST_FORECAST_CA");
  if (url == nullptr || authority == nullptr) {
    std::fprintf(stderr, "loopback app: GLOAMER_TEST_FORECAST_URL and _CA must be set\n");
    std::exit(EXIT_FAILURE);
  }
  GError* error = nullptr;
  GTlsDatabase* trust = g_tls_file_database_new(authority, &error);
  if (trust == nullptr) {
    std::fprintf(stderr, "loopback app: %s\n", error->message);
    std::exit(EXIT_FAILURE);
  }
  gloamer::SunsetLookupConfig& config = gloamer::sunsetLookupConfig();
  config.baseUrl = url;
  config.tlsDatabase = gloamer::GObjectPtr<GTlsDatabase>(trust);
  gloamer::bindServices(gloamer::services(), gloamer::defaultServiceBindings());
}

EMBEDDING_EXPORT void gloamer_app_main() {
  gloamer::ensureToolkitInitialized();
  gloamer::runApp(embedding_runtime_host(), gloamer::GloamerApp(gloamer::services()).build());
}
}
