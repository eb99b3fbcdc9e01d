#pragma once

#include <gtk/gtk.h>

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

// Creates the application object; sets the program name to the identifier first.
MyApplication* my_application_new();
