#pragma once

// An endlessly turning Material circular progress indicator: an arc that
// grows and shrinks while it turns, drawn in the scheme's primary colour.

#include <gtk/gtk.h>

namespace gloamer {

// A new indicator of the given diameter and stroke width; it turns while it
// is on screen, and assistive technology hears it busy then.
GtkWidget* circularProgressNew(int diameter, double stroke);

}  // namespace gloamer
