#pragma once

// The home screen's widgets, created once by createContent and brought in
// line with the state by build. Each part is owned by its widget, which the
// screen's widget tree owns.

#include <gtk/gtk.h>

#include "app/home_screen/home_screen.h"
#include "app/ui/icon_button.h"
#include "app/ui/outlined_field.h"
#include "app/ui/switch_row.h"

namespace gloamer {

struct HomeScreenState::Widgets {
  GtkWidget* root = nullptr;
  OutlinedField* latitude = nullptr;
  OutlinedField* longitude = nullptr;
  TonalIconButton* locationButton = nullptr;
  OutlinedField* sunset = nullptr;
  TonalIconButton* fetchButton = nullptr;
  OutlinedField* minutes = nullptr;
  SwitchRow* alarm = nullptr;
};

}  // namespace gloamer
