#pragma once

// Material icons drawn as paths in the text colour, 24 x 24 px.

#include <gtk/gtk.h>

#include <string>

namespace gloamer {

// The icon by its Material name ("my_location", "cloud_done"); throws
// std::invalid_argument for a name it does not draw.
GtkWidget* materialIconNew(const std::string& name);

}  // namespace gloamer
