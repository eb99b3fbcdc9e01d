#pragma once

// Keyboard and pointer input for GUI tests, delivered through GTK's own event
// dispatch (gtk_main_do_event) to the window a user would have sent it to,
// so key bindings, input methods and gestures all take part. It passes by the
// X server, the window manager, input windows and the focus chain, so it
// shows what an edit does, never that a person can click, type or Tab: that
// takes real X input (tests/app/real_input_test.cc).

#include <gtk/gtk.h>

#include <string>

namespace gloamer::testing {

// Gives widget's toplevel the keyboard focus as the window system would, or
// takes it away (in false), as when the person goes to another window.
// Done in-process: test programs share one display, where the real focus
// may move to another program's window at any time.
void focusWindow(GtkWidget* widget, bool in = true);

// One key press and release in widget's toplevel (the focus widget gets it).
void pressKey(GtkWidget* widget, guint keyval, GdkModifierType state = GdkModifierType(0));

// One key press per character (ASCII), as typing does.
void typeText(GtkWidget* widget, const std::string& text);

// Inserts text at the cursor of an entry in one edit, the way assistive
// technology does (through the entry's accessible editable text). Unlike a
// clipboard paste, nothing passes through the display, which test programs
// running side by side share.
void insertText(GtkWidget* entry, const std::string& text);

// A primary-button click at (x, y) in widget's own coordinates.
void click(GtkWidget* widget, double x, double y);

}  // namespace gloamer::testing
