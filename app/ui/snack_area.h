#pragma once

// The app-wide area for transient messages at the bottom of the window: one
// message at a time, in call order, never far behind the present. A message
// shows for the standard display time when nothing waits behind it; while
// others wait it gives way after kHurriedMs, and at most kMaxWaiting wait,
// the oldest dropped for a newer one. A message equal to one waiting takes
// that one's place at the back; equal to the one showing with nothing behind
// it, it keeps showing for a fresh display time. So the newest message shows
// within kHurriedMs * kMaxWaiting of its request, however many came before.

#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "app/glib/gobject_ptr.h"

namespace gloamer {

class SnackArea {
 public:
  static constexpr guint kDisplayMs = 4000;
  static constexpr guint kHurriedMs = 1500;
  static constexpr size_t kMaxWaiting = 3;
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

  // Runs with each message asked for, before the queue's rules merge or drop
  // any: for tests, which see every request whatever the queue keeps.
  void onRequest(std::function<void(const std::string&)> observer) {
    observer_ = std::move(observer);
  }

  // How long a message shows with nothing behind it: kDisplayMs, unless a
  // test shortens it; a hurried one then shows no longer than that either.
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
  // Ends the current message once it has shown for the time it is owed now.
  void scheduleEnd();
  guint hurriedMs() const { return std::min(kHurriedMs, displayMs_); }
  static gboolean expire(gpointer self);
  static gboolean placeBar(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* place,
                           gpointer data);

  GObjectPtr<GtkWidget> overlay_;
  GtkWidget* revealer_ = nullptr;
  GtkWidget* label_ = nullptr;
  std::deque<std::string> queue_;
  bool showing_ = false;
  guint timer_ = 0;
  // When the current message came on screen (monotonic, microseconds).
  gint64 shownAtUs_ = 0;
  guint displayMs_ = kDisplayMs;
  std::function<void(const std::string&)> observer_;
};

}  // namespace gloamer
