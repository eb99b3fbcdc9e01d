#pragma once

#include <gtk/gtk.h>

#include "app/home_screen/home_screen.h"
#include "app/ui/app_shell.h"

namespace gloamer {

struct Services;

// The app root: title, theme and the one screen, which works through the
// clients of the services it is given.
class GloamerApp {
 public:
  static constexpr const char* kTitle = "Gloamer";
  explicit GloamerApp(const Services& services);
  AppRootSettings build() const;

 private:
  HomeScreenClients clients_;
};

}  // namespace gloamer
