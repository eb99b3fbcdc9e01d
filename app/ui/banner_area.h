#pragma once

// Conditions that last, shown in the window for as long as they last rather
// than as a passing message: one banner each, stacked in the order they
// came, each until its owner withdraws it or, when it may be dismissed,
// until the person does (its "Dismiss" button, or Escape anywhere in the
// window for the newest such banner). Assistive technology hears each
// banner once, as an alert, when it comes.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "app/glib/gobject_ptr.h"

namespace gloamer {

class BannerArea {
 public:
  static constexpr const char* kDismiss = "Dismiss";

  struct Shown {
    std::string key;
    std::string text;
    bool dismissible = false;
    bool operator==(const Shown&) const = default;
  };

  // An empty box until a banner shows: it takes no room then.
  BannerArea();
  ~BannerArea();
  BannerArea(const BannerArea&) = delete;
  BannerArea& operator=(const BannerArea&) = delete;

  GtkWidget* widget() const { return box_.get(); }

  // Shows the condition key with text. A condition that shows already keeps
  // its place and dismissibility; a new text replaces its own and is
  // announced, the same text changes nothing.
  void show(const std::string& key, const std::string& text, bool dismissible);
  // Takes the condition key away, if it shows.
  void withdraw(const std::string& key);

  // What shows, oldest first.
  std::vector<Shown> shown() const;
  // The label of key's banner (what assistive technology announces), or null.
  GtkWidget* label(const std::string& key) const;
  // The "Dismiss" button of key's banner, or null.
  GtkWidget* dismissButton(const std::string& key) const;

 private:
  struct Banner {
    Shown shown;
    GtkWidget* row;
    GtkWidget* label;
    GtkWidget* button;
  };
  std::optional<size_t> indexOf(const std::string& key) const;
  void remove(size_t index);
  void watchKeys();
  static gboolean keyPressed(GtkWidget* window, GdkEventKey* event, gpointer self);

  GObjectPtr<GtkWidget> box_;
  std::vector<Banner> banners_;
  GtkWidget* keysWindow_ = nullptr;
  gulong keysHandler_ = 0;
};

}  // namespace gloamer
