#include "app/lookup/soup_library.h"

#include <gmodule.h>

#include <stdexcept>
#include <string>

#include "app/async/gio_awaiter.h"

namespace gloamer {

namespace {

// libsoup 3's ABI name, the one the headers we build with describe.
const char* const kSoname = "libsoup-3.0.so.0";

template <typename F>
void bind(GModule* module, const char* name, F& function) {
  gpointer symbol = nullptr;
  if (!g_module_symbol(module, name, &symbol)) {
    throw std::runtime_error(std::string(kSoname) + " lacks " + name);
  }
  function = reinterpret_cast<F>(symbol);
}

SoupLibrary open() {
  // Never closed: a library that has registered its GObject types cannot be
  // unloaded. A process that already has it (the tests' server) shares it.
  GModule* module =
      g_module_open(kSoname, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (module == nullptr) {
    throw std::runtime_error(std::string("cannot load ") + kSoname + ": " + g_module_error());
  }
  SoupLibrary s{};
#define SOUP_BIND(name) bind(module, "soup_" #name, s.name)
  SOUP_BIND(session_new_with_options);
  SOUP_BIND(session_abort);
  SOUP_BIND(session_send_async);
  SOUP_BIND(session_send_finish);
  SOUP_BIND(message_new_from_uri);
  SOUP_BIND(message_add_flags);
  SOUP_BIND(message_set_request_body_from_bytes);
  SOUP_BIND(message_get_status);
  SOUP_BIND(message_get_uri);
  SOUP_BIND(message_get_response_headers);
  SOUP_BIND(message_headers_get_one);
  SOUP_BIND(message_headers_get_list);
#undef SOUP_BIND
  return s;
}

}  // namespace

const SoupLibrary& soup() {
  static SoupLibrary* library = nullptr;
  if (library == nullptr) {
    library = new SoupLibrary(open());
  }
  return *library;
}

Task<GObjectPtr<GInputStream>> sessionSend(SoupSession* session, SoupMessage* message,
                                           GCancellable* cancellable) {
  return gioAwait(
      cancellable,
      [=](GAsyncReadyCallback cb, gpointer data) {
        soup().session_send_async(session, message, G_PRIORITY_DEFAULT, cancellable, cb, data);
      },
      // The session, not the result's source: a cast through SOUP_SESSION
      // would call into libsoup directly.
      [=](const AsyncResult& r, GError** error) {
        return GObjectPtr<GInputStream>(soup().session_send_finish(session, r.get(), error));
      });
}

}  // namespace gloamer
