#pragma once

// The keys people expect of a GNOME app's window: Ctrl+W closes it and
// Ctrl+Q quits, each as the window's close button does.

#include <gtk/gtk.h>

namespace gloamer {

// Installs the keys on the window that holds widget, once it has one.
void installWindowKeys(GtkWidget* widget);

}  // namespace gloamer
