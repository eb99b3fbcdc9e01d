#pragma once

// A GtkSwitch drawn in the Material 3 look: a 52 x 32 pill track, outlined
// when off and filled when on, whose handle grows and slides as it turns on.
// It takes no presses of its own, so that the container it sits in decides
// what a tap does; Space and assistive technology toggle it at once.

#include <gtk/gtk.h>

namespace gloamer {

GtkWidget* materialSwitchNew();

}  // namespace gloamer
