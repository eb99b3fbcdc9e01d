#pragma once

// A Material 3 switch row: title and subtitle on the left, a Material switch
// (52 x 32 track) on the right, spanning its column. A tap anywhere on the
// row toggles the switch; Space toggles it when it has the keyboard focus.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "app/glib/gobject_ptr.h"

namespace gloamer {

class SwitchRow {
 public:
  SwitchRow(const SwitchRow&) = delete;
  SwitchRow& operator=(const SwitchRow&) = delete;
  // The title is also the switch's accessible name.
  static SwitchRow* create(const std::string& title);

  // The row, to place in a layout; owns this object.
  GtkWidget* widget() const { return row_; }
  // The switch itself, which has the keyboard focus and the accessible name.
  GtkSwitch* toggle() const { return GTK_SWITCH(switch_); }

  void setSubtitle(const std::string& text);
  std::string subtitle() const;

  // Shows value without running the change handler: for code bringing the
  // row in line with its state.
  void setValue(bool value);
  bool value() const;

  // Runs with the new value after each change by the user (the switch's own
  // toggle, a tap on the row, Space, or assistive technology).
  void onChange(std::function<void(bool)> handler);

 private:
  explicit SwitchRow(const std::string& title);
  ~SwitchRow() = default;

  bool overSwitch(double x, double y) const;
  bool inside(double x, double y) const;
  void showPressed(bool pressed);
  void clearPressed();

  GtkWidget* row_;
  GtkWidget* switch_;
  GtkWidget* title_;
  GtkWidget* subtitle_;
  GObjectPtr<GtkGesture> tap_;
  std::function<void(bool)> handler_;
  bool syncing_ = false;
  bool pressedOnSwitch_ = false;
};

}  // namespace gloamer
