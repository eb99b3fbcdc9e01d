#include "app/ui/text_holder.h"

namespace gloamer {

TextHolder::TextHolder(const std::string& initial)
    : buffer_(gtk_entry_buffer_new(initial.c_str(), -1)) {}

TextHolder::~TextHolder() {
  if (pendingEdit_ != 0) {
    g_source_remove(pendingEdit_);
  }
  // Fields may outlive the holder during teardown; they must not call back.
  for (auto& [entry, id] : bound_) {
    // A destroyed entry has dropped its handlers already.
    if (g_signal_handler_is_connected(entry.get(), id)) {
      g_signal_handler_disconnect(entry.get(), id);
    }
  }
}

std::string TextHolder::text() const { return gtk_entry_buffer_get_text(buffer_.get()); }

void TextHolder::setText(const std::string& text) {
  // An edit of the user's that came before is told first, with its own text.
  if (pendingEdit_ != 0) {
    g_source_remove(pendingEdit_);
    pendingEdit_ = 0;
    tellEdit();
  }
  replacing_ = true;
  gtk_entry_buffer_set_text(buffer_.get(), text.c_str(), -1);
  replacing_ = false;
}

void TextHolder::onUserEdit(std::function<void(const std::string&)> handler) {
  handler_ = std::move(handler);
}

void TextHolder::bind(GtkEntry* entry) {
  gtk_entry_set_buffer(entry, buffer_.get());
  const gulong id =
      connectSignal<void(GtkEditable*)>(entry, "changed", [this](GtkEditable* /*editable*/) {
        // Typing or pasting over a selection, and an input method's commit,
        // change the text twice (the deletion, then the insertion) within
        // one dispatch. Telling the handler once, after that dispatch,
        // gives it the person's one edit with the text that edit left.
        if (!replacing_ && pendingEdit_ == 0) {
          pendingEdit_ =
              g_idle_add_full(G_PRIORITY_HIGH, &TextHolder::runPendingEdit, this, nullptr);
        }
      });
  bound_.emplace_back(GObjectPtr<GtkEntry>::ref(entry), id);
}

gboolean TextHolder::runPendingEdit(gpointer self) {
  auto* holder = static_cast<TextHolder*>(self);
  holder->pendingEdit_ = 0;
  holder->tellEdit();
  return G_SOURCE_REMOVE;
}

void TextHolder::tellEdit() {
  if (handler_) {
    handler_(text());
  }
}

}  // namespace gloamer
