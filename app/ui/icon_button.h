#pragma once

// A Material 3 filled tonal icon button: a 40 x 40 circle in the secondary
// container colour holding one Material glyph, with hover, press, focus and
// disabled looks. While busy it is disabled and shows a turning circular
// progress indicator in place of its glyph.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace gloamer {

class TonalIconButton {
 public:
  TonalIconButton(const TonalIconButton&) = delete;
  TonalIconButton& operator=(const TonalIconButton&) = delete;
  // glyph is the Material icon's name (see materialIconNew); the tooltip
  // is also the button's accessible name.
  static TonalIconButton* create(const std::string& glyph, const std::string& tooltip);

  // The button, to place in a layout; owns this object.
  GtkWidget* widget() const { return button_; }

  void onPress(std::function<void()> handler);

  void setBusy(bool busy);
  bool busy() const;
  // What assistive technology names the indicator shown while busy.
  void setBusyName(const std::string& name);
  // What shows inside: the glyph or the progress indicator.
  GtkWidget* glyph() const { return glyph_; }
  GtkWidget* progress() const { return progress_; }

  static constexpr int kSize = 40;
  static constexpr int kProgressSize = 20;
  static constexpr double kProgressStroke = 2.0;

 private:
  TonalIconButton(const std::string& glyph, const std::string& tooltip);
  ~TonalIconButton() = default;

  GtkWidget* button_;
  GtkWidget* stack_;
  GtkWidget* glyph_;
  GtkWidget* progress_;
  std::function<void()> handler_;
  bool lostFocus_ = false;
};

}  // namespace gloamer
