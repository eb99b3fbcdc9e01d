#include "app/lookup/sunset_lookup_config.h"

namespace gloamer {

SunsetLookupConfig& sunsetLookupConfig() {
  // Never destroyed, like the other process-wide services.
  static auto* config = new SunsetLookupConfig{"https://" GLOAMER_FORECAST_HOST, {}, {}};
  return *config;
}

}  // namespace gloamer
