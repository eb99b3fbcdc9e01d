#include "app/ui/snack_area.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/text/utf8_text.h"

namespace gloamer {

SnackArea::SnackArea() : overlay_(GTK_WIDGET(g_object_ref_sink(gtk_overlay_new()))) {
  // The overlay would give the bar its natural width, which for a long
  // message is wider than the window; the bar takes the window's width and
  // the message wraps within it.
  g_signal_connect(overlay_.get(), "get-child-position", G_CALLBACK(&SnackArea::placeBar), nullptr);
}

SnackArea::SnackArea(GtkWidget* content) : SnackArea() {
  gtk_container_add(GTK_CONTAINER(overlay_.get()), content);
}

// The bar is made for the first message: most runs show none, and a window
// that starts without it has fewer widgets to style before its first frame.
void SnackArea::createBar() {
  revealer_ = gtk_revealer_new();
  label_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(label_), 0.0F);
  gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
  // Error descriptions hold long unbroken names (D-Bus errors, addresses).
  gtk_label_set_line_wrap_mode(GTK_LABEL(label_), PANGO_WRAP_WORD_CHAR);
  // A box, not an event box: only a box takes its margin, padding, corner
  // radius and shadow from the style sheet.
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "gloamer-snackbar");
  gtk_box_pack_start(GTK_BOX(bar), label_, TRUE, TRUE, 0);
  gtk_widget_set_hexpand(bar, TRUE);

  // Assistive technology announces the bar's text as a notification.
  AtkObject* accessible = gtk_widget_get_accessible(label_);
  atk_object_set_role(accessible, ATK_ROLE_NOTIFICATION);

  gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
  gtk_revealer_set_transition_duration(GTK_REVEALER(revealer_), 150);
  gtk_container_add(GTK_CONTAINER(revealer_), bar);
  gtk_widget_set_valign(revealer_, GTK_ALIGN_END);
  gtk_widget_set_halign(revealer_, GTK_ALIGN_FILL);
  // The text renders as the rest of the window's does.
  const cairo_font_options_t* options = gtk_widget_get_font_options(overlay_.get());
  for (GtkWidget* widget : {revealer_, bar, label_}) {
    gtk_widget_set_font_options(widget, options);
  }
  gtk_widget_show_all(revealer_);
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
  // Added hidden to a shown window, so that the first message slides in as
  // every later one does.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_.get()), revealer_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_.get()), revealer_, TRUE);
}

SnackArea::~SnackArea() {
  if (timer_ != 0) {
    g_source_remove(timer_);
  }
}

void SnackArea::show(const std::string& message) {
  if (observer_) {
    observer_(message);
  }
  if (revealer_ == nullptr) {
    createBar();
  }
  std::string shown = shortenText(message, kMaxShownChars);
  if (shown.size() != message.size()) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
  }
  if (!showing_) {
    queue_.push_back(std::move(shown));
    showNext();
    return;
  }
  if (queue_.empty() && shown == gtk_label_get_text(GTK_LABEL(label_))) {
    // Said already and still on screen: saying it again would only repeat it.
    shownAtUs_ = g_get_monotonic_time();
    scheduleEnd();
    return;
  }
  std::erase(queue_, shown);
  queue_.push_back(std::move(shown));
  if (queue_.size() > kMaxWaiting) {
    queue_.pop_front();
  }
  scheduleEnd();
}

std::string SnackArea::current() const {
  return showing_ ? gtk_label_get_text(GTK_LABEL(label_)) : std::string();
}

void SnackArea::showNext() {
  if (queue_.empty()) {
    showing_ = false;
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
    return;
  }
  showing_ = true;
  // A bar that slides in from hidden is announced by the toolkit as it maps;
  // one already on screen changes only its text, which is announced here.
  // Both at once would make a screen reader say the message twice.
  const bool onScreen = gtk_widget_get_mapped(label_) != FALSE;
  // Plain text: a message never turns into markup.
  gtk_label_set_text(GTK_LABEL(label_), queue_.front().c_str());
  queue_.pop_front();
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
  if (onScreen) {
    atk_object_notify_state_change(gtk_widget_get_accessible(label_), ATK_STATE_SHOWING, TRUE);
  }
  shownAtUs_ = g_get_monotonic_time();
  scheduleEnd();
}

void SnackArea::scheduleEnd() {
  if (timer_ != 0) {
    g_source_remove(timer_);
  }
  const gint64 owedUs = gint64{queue_.empty() ? displayMs_ : hurriedMs()} * 1000;
  const gint64 leftUs = std::max<gint64>(0, shownAtUs_ + owedUs - g_get_monotonic_time());
  timer_ = g_timeout_add(static_cast<guint>((leftUs + 999) / 1000), &SnackArea::expire, this);
}

gboolean SnackArea::placeBar(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* place,
                             gpointer /*data*/) {
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(overlay), &area);
  int minimumWidth = 0;
  gtk_widget_get_preferred_width(child, &minimumWidth, nullptr);
  int height = 0;
  place->width = std::max(area.width, minimumWidth);
  gtk_widget_get_preferred_height_for_width(child, place->width, nullptr, &height);
  place->height = std::min(height, area.height);
  place->x = 0;
  place->y = area.height - place->height;
  return TRUE;
}

gboolean SnackArea::expire(gpointer self) {
  auto* area = static_cast<SnackArea*>(self);
  area->timer_ = 0;
  area->showNext();
  return G_SOURCE_REMOVE;
}

}  // namespace gloamer
