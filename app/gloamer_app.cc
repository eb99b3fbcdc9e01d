/*
 * Supplies the app shell with the title and a factory for the screen's state.
 */
#include "app/gloamer_app.h"

#include "app/home_screen.h"

namespace gloamer {

AppRootSettings GloamerApp::build() const {
  return AppRootSettings{kTitle, [] { return HomeScreen::createState(); }};
}

}  // namespace gloamer
