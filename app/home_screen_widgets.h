#pragma once

// The home screen's widgets, created once by createContent and updated by build.

#include <gtk/gtk.h>

#include "app/home_screen.h"

namespace gloamer {

struct _HomeScreenState::Widgets {
  GtkWidget* root = nullptr;
  GtkWidget* latitude = nullptr;
  GtkWidget* longitude = nullptr;
  GtkWidget* sunset = nullptr;
  GtkWidget* minutes = nullptr;
  GtkWidget* locationButton = nullptr;
  GtkWidget* fetchButton = nullptr;
  GtkWidget* alarmSwitch = nullptr;
  GtkWidget* subtitle = nullptr;
};

}  // namespace gloamer
