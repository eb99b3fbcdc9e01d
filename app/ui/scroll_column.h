#pragma once

// A scrollable container for one child, put straight into a
// GtkScrolledWindow in place of the GtkViewport the toolkit would wrap it in.
// The child lies in a window of its own, moved by the adjustments, inside a
// window as large as the container: what scrolls out of that one is neither
// drawn nor takes presses, the child's input-only windows included. Unlike
// the viewport it keeps no cached frame, whose release after each spell of
// drawing would wake the resting program.

#include <gtk/gtk.h>

namespace gloamer {

GtkWidget* scrollColumnNew();

}  // namespace gloamer
