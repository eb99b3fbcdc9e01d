#pragma once

#include <gtk/gtk.h>

#include "app/home_screen/home_screen.h"
#include "app/ui/app_shell.h"

namespace gloamer {

struct Services;

// The app root: the one screen, which works through the clients of the
// services it is given (the theme is the toolkit layer's).
class GloamerApp {
 public:
  explicit GloamerApp(const Services& services);
  AppRootSettings build() const;

 private:
  HomeScreenClients clients_;
};

}  // namespace gloamer
