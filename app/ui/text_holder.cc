#include "app/ui/text_holder.h"

namespace gloamer {

TextHolder::TextHolder(const std::string& initial)
    : buffer_(gtk_entry_buffer_new(initial.c_str(), -1)) {}

TextHolder::~TextHolder() {
  // Fields may outlive the holder during teardown; they must not call back.
  for (auto& [entry, id] : bound_) {
    // A destroyed entry has dropped its handlers already.
    if (g_signal_handler_is_connected(entry.get(), id)) {
      g_signal_handler_disconnect(entry.get(), id);
    }
  }
  g_object_unref(buffer_);
}

std::string TextHolder::text() const { return gtk_entry_buffer_get_text(buffer_); }

void TextHolder::setText(const std::string& text) {
  replacing_ = true;
  gtk_entry_buffer_set_text(buffer_, text.c_str(), -1);
  replacing_ = false;
}

void TextHolder::onUserEdit(std::function<void(const std::string&)> handler) {
  handler_ = std::move(handler);
}

void TextHolder::bind(GtkEntry* entry) {
  gtk_entry_set_buffer(entry, buffer_);
  const gulong id =
      connectSignal<void(GtkEditable*)>(entry, "changed", [this](GtkEditable* /*editable*/) {
        if (!replacing_ && handler_) {
          handler_(text());
        }
      });
  bound_.emplace_back(GObjectPtr<GtkEntry>::ref(entry), id);
}

}  // namespace gloamer
