/*
 * Keeps a vertical box of banner rows and, in the same order, a vector of records pointing at the
 * widgets of each row. Showing a key either updates its record in place or appends a new row,
 * while withdrawal, the button and Escape all end in one removal step that drops the record and
 * destroys the row. The Escape handler sits on whichever window the box was last found in, so it
 * is moved when the box changes windows.
 */
#include "app/ui/banner_area.h"

#include <algorithm>

namespace gloamer {

// Sinking the floating reference makes the area an owner of the box, independent of the container
// it is later put into.
BannerArea::BannerArea()
    : box_(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)))) {
  gtk_style_context_add_class(gtk_widget_get_style_context(box_.get()), "gloamer-banners");
  // No window exists around the box yet, so the key handler is connected once the box gains a
  // toplevel.
  g_signal_connect_swapped(box_.get(), "hierarchy-changed",
                           G_CALLBACK(+[](BannerArea* self) { self->watchKeys(); }), this);
}

BannerArea::~BannerArea() {
  // Non-null means the window still exists, since the weak pointer clears the field otherwise.
  // Both links hold addresses inside this object and must go before it does.
  if (keysWindow_ != nullptr) {
    g_signal_handler_disconnect(keysWindow_, keysHandler_);
    g_object_remove_weak_pointer(G_OBJECT(keysWindow_), reinterpret_cast<gpointer*>(&keysWindow_));
  }
  g_signal_handlers_disconnect_by_data(box_.get(), this);
}

// Escape is the window's, not the focused control's: the person may be
// anywhere in the window when the banner comes.
void BannerArea::watchKeys() {
  GtkWidget* toplevel = gtk_widget_get_toplevel(box_.get());
  // The topmost ancestor of a box not yet in a window is no window, and a move within the same
  // window keeps its connection.
  if (!GTK_IS_WINDOW(toplevel) || toplevel == keysWindow_) {
    return;
  }
  if (keysWindow_ != nullptr) {
    g_signal_handler_disconnect(keysWindow_, keysHandler_);
    g_object_remove_weak_pointer(G_OBJECT(keysWindow_), reinterpret_cast<gpointer*>(&keysWindow_));
  }
  keysWindow_ = toplevel;
  g_object_add_weak_pointer(G_OBJECT(keysWindow_), reinterpret_cast<gpointer*>(&keysWindow_));
  keysHandler_ =
      g_signal_connect(keysWindow_, "key-press-event", G_CALLBACK(&BannerArea::keyPressed), this);
}

gboolean BannerArea::keyPressed(GtkWidget* /*window*/, GdkEventKey* event, gpointer self) {
  auto* area = static_cast<BannerArea*>(self);
  // The mask drops lock keys: Escape with Num Lock on still counts, Shift+Escape does not.
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (event->keyval != GDK_KEY_Escape || modifiers != 0) {
    return FALSE;
  }
  // Runs from newest to oldest, skipping banners that may not be dismissed: with three banners i
  // takes 2, 1, 0, and with none the body never runs. Returning TRUE keeps this Escape from also
  // reaching the focused control.
  for (size_t i = area->banners_.size(); i-- > 0;) {
    if (area->banners_[i].shown.dismissible) {
      area->remove(i);
      return TRUE;
    }
  }
  return FALSE;
}

void BannerArea::show(const std::string& key, const std::string& text, bool dismissible) {
  if (const auto at = indexOf(key)) {
    Banner& banner = banners_[*at];
    if (banner.shown.text != text) {
      banner.shown.text = text;
      gtk_label_set_text(GTK_LABEL(banner.label), text.c_str());
      // Mapped already, it is announced here, once; otherwise as it maps.
      if (gtk_widget_get_mapped(banner.label) != FALSE) {
        atk_object_notify_state_change(gtk_widget_get_accessible(banner.label), ATK_STATE_SHOWING,
                                       TRUE);
      }
    }
    return;
  }
  // Plain text: a condition never turns into markup.
  Banner banner{{key, text, dismissible},
                gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8),
                gtk_label_new(text.c_str()),
                nullptr};
  gtk_style_context_add_class(gtk_widget_get_style_context(banner.row), "gloamer-banner");
  gtk_label_set_xalign(GTK_LABEL(banner.label), 0.0F);
  gtk_label_set_line_wrap(GTK_LABEL(banner.label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(banner.label), PANGO_WRAP_WORD_CHAR);
  gtk_widget_set_hexpand(banner.label, TRUE);
  // Announced as an alert when it maps: the one event for the banner.
  atk_object_set_role(gtk_widget_get_accessible(banner.label), ATK_ROLE_ALERT);
  gtk_box_pack_start(GTK_BOX(banner.row), banner.label, TRUE, TRUE, 0);
  if (dismissible) {
    banner.button = gtk_button_new_with_label(kDismiss);
    gtk_style_context_add_class(gtk_widget_get_style_context(banner.button), "gloamer-text-button");
    gtk_widget_set_valign(banner.button, GTK_ALIGN_CENTER);
    g_signal_connect(banner.button, "clicked", G_CALLBACK(+[](GtkButton* button, BannerArea* self) {
                       self->withdraw(static_cast<const char*>(
                           g_object_get_data(G_OBJECT(button), "gloamer-banner-key")));
                     }),
                     this);
    // The button carries its own copy of the key rather than an index, which would shift as older
    // banners go.
    g_object_set_data_full(G_OBJECT(banner.button), "gloamer-banner-key", g_strdup(key.c_str()),
                           g_free);
    gtk_box_pack_end(GTK_BOX(banner.row), banner.button, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box_.get()), banner.row, FALSE, FALSE, 0);
  // Appending here and packing at the start of the box keep both in order of arrival.
  banners_.push_back(banner);
  gtk_widget_show_all(banner.row);
}

void BannerArea::withdraw(const std::string& key) {
  if (const auto at = indexOf(key)) {
    remove(*at);
  }
}

void BannerArea::remove(size_t index) {
  // Copied out first, because erasing shifts later records into this slot.
  GtkWidget* row = banners_[index].row;
  banners_.erase(banners_.begin() + static_cast<std::ptrdiff_t>(index));
  GtkWidget* toplevel = gtk_widget_get_toplevel(row);
  // The focus is read before the row is destroyed, as destroying it clears a focus held inside.
  GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
  const bool hadFocus = focus != nullptr && gtk_widget_is_ancestor(focus, row);
  gtk_widget_destroy(row);
  // The keyboard goes on to the next control rather than nowhere.
  if (hadFocus) {
    gtk_widget_child_focus(toplevel, GTK_DIR_TAB_FORWARD);
  }
}

std::vector<BannerArea::Shown> BannerArea::shown() const {
  std::vector<Shown> all;
  for (const Banner& banner : banners_) {
    all.push_back(banner.shown);
  }
  return all;
}

// At most one record can match, since a new one is added only when this finds none.
std::optional<size_t> BannerArea::indexOf(const std::string& key) const {
  const auto at = std::find_if(banners_.begin(), banners_.end(),
                               [&key](const Banner& b) { return b.shown.key == key; });
  return at != banners_.end() ? std::optional(static_cast<size_t>(at - banners_.begin()))
                              : std::nullopt;
}

GtkWidget* BannerArea::label(const std::string& key) const {
  const auto at = indexOf(key);
  return at ? banners_[*at].label : nullptr;
}

// Null both for an unknown key and for a banner that may not be dismissed.
GtkWidget* BannerArea::dismissButton(const std::string& key) const {
  const auto at = indexOf(key);
  return at ? banners_[*at].button : nullptr;
}

}  // namespace gloamer
