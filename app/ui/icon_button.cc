#include "app/ui/icon_button.h"

#include <utility>

#include "app/glib/gobject_ptr.h"
#include "app/ui/material_icon.h"
#include "app/ui/progress_indicator.h"

namespace gloamer {

TonalIconButton* TonalIconButton::create(const std::string& glyph, const std::string& tooltip) {
  return new TonalIconButton(glyph, tooltip);
}

TonalIconButton::TonalIconButton(const std::string& glyph, const std::string& tooltip)
    : button_(gtk_button_new()),
      stack_(gtk_stack_new()),
      glyph_(materialIconNew(glyph)),
      progress_(circularProgressNew(kProgressSize, kProgressStroke)) {
  g_object_set_data_full(G_OBJECT(button_), "gloamer-tonal-icon-button", this,
                         [](gpointer self) { delete static_cast<TonalIconButton*>(self); });
  gtk_style_context_add_class(gtk_widget_get_style_context(button_), "gloamer-tonal-icon-button");
  gtk_widget_set_size_request(button_, kSize, kSize);
  gtk_widget_set_halign(button_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(button_, GTK_ALIGN_CENTER);
  // As on other Material screens, a click leaves the keyboard focus where it was.
  gtk_widget_set_focus_on_click(button_, FALSE);
  gtk_widget_set_tooltip_text(button_, tooltip.c_str());
  atk_object_set_name(gtk_widget_get_accessible(button_), tooltip.c_str());

  gtk_stack_add_named(GTK_STACK(stack_), glyph_, "glyph");
  gtk_stack_add_named(GTK_STACK(stack_), progress_, "progress");
  gtk_stack_set_homogeneous(GTK_STACK(stack_), TRUE);
  gtk_container_add(GTK_CONTAINER(button_), stack_);
  gtk_widget_show_all(stack_);
  gtk_stack_set_visible_child(GTK_STACK(stack_), glyph_);

  connectSignal<void(GtkButton*)>(button_, "clicked", [this](GtkButton* /*b*/) {
    if (handler_) {
      handler_();
    }
  });
}

void TonalIconButton::onPress(std::function<void()> handler) { handler_ = std::move(handler); }

namespace {

// Points every container from the toplevel down at widget, so that Tab and
// Shift+Tab go on from its place although nothing holds the focus.
void keepFocusPlace(GtkWidget* widget) {
  for (GtkWidget* parent = gtk_widget_get_parent(widget); parent != nullptr;
       widget = parent, parent = gtk_widget_get_parent(parent)) {
    gtk_container_set_focus_child(GTK_CONTAINER(parent), widget);
  }
}

}  // namespace

void TonalIconButton::setBusy(bool busy) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(button_);
  GtkWindow* window = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  if (busy && gtk_widget_has_focus(button_)) {
    // The toolkit takes the focus from a disabled button; a keyboard user
    // pressed it and goes on from here, then finds the focus back on it.
    gtk_widget_set_sensitive(button_, FALSE);
    if (window != nullptr && gtk_window_get_focus(window) == nullptr) {
      keepFocusPlace(button_);
      lostFocus_ = true;
    }
  } else {
    gtk_widget_set_sensitive(button_, busy ? FALSE : TRUE);
  }
  if (!busy && lostFocus_) {
    lostFocus_ = false;
    if (window != nullptr && gtk_window_get_focus(window) == nullptr) {
      gtk_widget_grab_focus(button_);
    }
  }
  gtk_stack_set_visible_child(GTK_STACK(stack_), busy ? progress_ : glyph_);
}

void TonalIconButton::setBusyName(const std::string& name) {
  atk_object_set_name(gtk_widget_get_accessible(progress_), name.c_str());
}

bool TonalIconButton::busy() const {
  return gtk_stack_get_visible_child(GTK_STACK(stack_)) == progress_;
}

}  // namespace gloamer
