#pragma once

#include <gtk/gtk.h>

#include "app/ui/app_shell.h"

namespace gloamer {

// The app root: title, theme and the one screen.
class GloamerApp {
 public:
  static constexpr const char* kTitle = "Gloamer";
  AppRootSettings build() const;
};

}  // namespace gloamer
