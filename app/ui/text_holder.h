#pragma once

// The editable text of one field. Code reads and replaces it; the field shows
// and edits it. The user-edit handler runs only for the user's own edits,
// never when code replaces the text.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/glib/gobject_ptr.h"

namespace gloamer {

class TextHolder {
 public:
  explicit TextHolder(const std::string& initial = {});
  ~TextHolder();
  TextHolder(const TextHolder&) = delete;
  TextHolder& operator=(const TextHolder&) = delete;

  std::string text() const;
  void setText(const std::string& text);

  // Called with the new text after each user edit, once the event (key
  // press, paste, input method commit) that made it has been handled.
  void onUserEdit(std::function<void(const std::string&)> handler);

  // Makes entry show and edit this text.
  void bind(GtkEntry* entry);

  GtkEntryBuffer* buffer() const { return buffer_.get(); }

 private:
  GObjectPtr<GtkEntryBuffer> buffer_;
  std::function<void(const std::string&)> handler_;
  static gboolean runPendingEdit(gpointer self);
  void tellEdit();

  bool replacing_ = false;
  guint pendingEdit_ = 0;
  std::vector<std::pair<GObjectPtr<GtkEntry>, gulong>> bound_;
};

}  // namespace gloamer
