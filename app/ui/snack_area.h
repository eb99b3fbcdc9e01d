#pragma once

// The app-wide area for transient messages at the bottom of the window: one
// message at a time, each for the standard display time, in call order.

#include <gtk/gtk.h>

#include <deque>
#include <string>

#include "app/glib/gobject_ptr.h"

namespace gloamer {

class SnackArea {
 public:
  static constexpr guint kDisplayMs = 4000;
  // The most characters a message shows. Laying out a label takes time that
  // grows with the square of its length: a longer message is shown cut, and
  // written whole to the error output.
  static constexpr size_t kMaxShownChars = 300;

  // An overlay that holds the message bar over its child, the content.
  SnackArea();
  explicit SnackArea(GtkWidget* content);
  ~SnackArea();
  SnackArea(const SnackArea&) = delete;
  SnackArea& operator=(const SnackArea&) = delete;

  GtkWidget* widget() const { return overlay_.get(); }

  void show(const std::string& message);
  // Takes a message back: at once when it is the one showing, else the first
  // of that text still waiting; nothing when none is.
  void withdraw(const std::string& message);

  // How long each message shows: kDisplayMs, unless a test shortens it.
  void setDisplayMs(guint ms) { displayMs_ = ms; }

  // What is on screen now (empty when nothing shows), and how many wait.
  std::string current() const;
  size_t queued() const { return queue_.size(); }
  // The messages waiting behind the current one, in order.
  const std::deque<std::string>& waiting() const { return queue_; }

  // The bar's label, for assistive technology and tests; made with the
  // first message, null before it.
  GtkWidget* label() const { return label_; }

 private:
  void createBar();
  void showNext();
  static gboolean expire(gpointer self);
  static gboolean placeBar(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* place,
                           gpointer data);

  GObjectPtr<GtkWidget> overlay_;
  GtkWidget* revealer_ = nullptr;
  GtkWidget* label_ = nullptr;
  std::deque<std::string> queue_;
  bool showing_ = false;
  guint timer_ = 0;
  guint displayMs_ = kDisplayMs;
};

}  // namespace gloamer
