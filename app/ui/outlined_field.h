#pragma once

// A Material 3 outlined text field: a borderless entry inside a drawn 4px
// rounded outline. Its label rests inside the empty field and floats onto the
// outline, which opens a gap for it, when the field has focus or text.

#include <gtk/gtk.h>

#include <string>

#include "app/glib/gobject_ptr.h"
#include "app/ui/paint.h"
#include "app/ui/text_holder.h"

namespace gloamer {

class OutlinedField {
 public:
  OutlinedField(const OutlinedField&) = delete;
  OutlinedField& operator=(const OutlinedField&) = delete;
  // Bound to holder; label may be empty for a field without one. The name is
  // the entry's accessible name (the label, or what stands beside the field).
  static OutlinedField* create(TextHolder& holder, const std::string& label,
                               const std::string& accessibleName, GtkInputPurpose purpose,
                               GtkInputHints hints = GTK_INPUT_HINT_NONE);

  // The field as a whole, to place in a layout; owns this object.
  GtkWidget* widget() const { return frame_; }
  // The entry the user types into (what assistive technology drives).
  GtkEntry* entry() const { return GTK_ENTRY(entry_); }

  // Whether the label is (or is moving to be) on the outline.
  bool labelFloats() const;

  // How many times the field has been painted where a change reached it.
  int paints() const { return paints_; }

  // Room kept above the outline for the floating label, in px; it grows
  // with the desktop's text scaling.
  int labelRoom() const;

 private:
  OutlinedField(TextHolder& holder, std::string label, const std::string& accessibleName,
                GtkInputPurpose purpose, GtkInputHints hints);
  ~OutlinedField();

  gboolean pressOutsideText(GdkEventButton* event);
  void refresh();
  bool pointerInside() const;
  void setHovered(bool hovered);
  // What the outline's look depends on.
  struct Outline {
    int width = 0;
    int height = 0;
    double top = 0;
    double line = 0;
    double t = 0;
    // Zero without a label.
    double labelW = 0;
    const char* color = nullptr;
    bool operator==(const Outline&) const = default;
  };
  static void strokeOutline(cairo_t* cr, const Outline& outline);
  void draw(cairo_t* cr);
  // The label laid out for the float's progress t.
  PangoLayout* labelLayoutFor(double t);
  static gboolean tick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);

  std::string label_;
  GObjectPtr<PangoLayout> labelLayout_;
  double labelLayoutSize_ = 0;
  int labelLayoutWeight_ = 0;
  GtkWidget* frame_;
  GtkWidget* entry_;
  // 0 = label at rest inside the field, 1 = on the outline.
  paint::Transition progress_{150000.0};
  double target_ = 0.0;
  guint tickId_ = 0;
  bool hovered_ = false;
  bool drawn_ = false;
  int paints_ = 0;
  Outline outline_;
  GPtr<cairo_surface_t, cairo_surface_destroy> outlineCache_;
};

}  // namespace gloamer
