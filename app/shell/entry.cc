// The app library's entry points, called by the runtime in this order.

#include "app/shell/gloamer_app.h"
#include "app/shell/services.h"
#include "app/ui/theme.h"
#include "embedding/embedding.h"

extern "C" {

EMBEDDING_EXPORT void gloamer_app_prepare() {
  gloamer::ensureToolkitInitialized();
  gloamer::theme::warmUpText(gloamer::HomeScreen::shownTexts());
}

EMBEDDING_EXPORT void gloamer_app_register_services() {
  // The failure count is dropped: a failed binding has already printed its line, and start goes on
  // with that client null.
  gloamer::bindServices(gloamer::services(), gloamer::defaultServiceBindings());
}

EMBEDDING_EXPORT void gloamer_app_main() {
  gloamer::ensureToolkitInitialized();
  // Constructing GloamerApp copies the client pointers out of the set, so services bound later
  // would not reach it.
  gloamer::runApp(embedding_runtime_host(), gloamer::GloamerApp(gloamer::services()).build());
}
}
