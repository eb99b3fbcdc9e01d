#include "app/async/gio_calls.h"

#include "app/async/gio_awaiter.h"

namespace gloamer {

namespace {

constexpr auto kBusConnectionFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

}  // namespace

Task<GObjectPtr<GDBusConnection>> busGet(GBusType type, GCancellable* cancellable) {
  return gioAwait(
      cancellable,
      [=](GAsyncReadyCallback cb, gpointer data) { g_bus_get(type, cancellable, cb, data); },
      [](const AsyncResult& r, GError** error) {
        return GObjectPtr<GDBusConnection>(g_bus_get_finish(r.get(), error));
      });
}

Task<GObjectPtr<GDBusConnection>> busConnect(const std::string& address,
                                             GCancellable* cancellable) {
  return gioAwait(
      cancellable,
      [=](GAsyncReadyCallback cb, gpointer data) {
        g_dbus_connection_new_for_address(address.c_str(), kBusConnectionFlags, nullptr,
                                          cancellable, cb, data);
      },
      [](const AsyncResult& r, GError** error) {
        return GObjectPtr<GDBusConnection>(
            g_dbus_connection_new_for_address_finish(r.get(), error));
      });
}

Task<VariantPtr> dbusCall(GDBusConnection* connection, DBusMethod method, GVariant* parameters,
                          const GVariantType* replyType, GCancellable* cancellable, int timeoutMs) {
  return gioAwait(
      cancellable,
      [=](GAsyncReadyCallback cb, gpointer data) {
        g_dbus_connection_call(connection, method.busName, method.path, method.interface,
                               method.member, parameters, replyType, G_DBUS_CALL_FLAGS_NONE,
                               timeoutMs, cancellable, cb, data);
      },
      [](const AsyncResult& r, GError** error) {
        return VariantPtr(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(r.source()), r.get(), error));
      });
}

Task<GObjectPtr<GDBusMessage>> dbusSendWithReply(GDBusConnection* connection, GDBusMessage* message,
                                                 int timeoutMs, GCancellable* cancellable) {
  return gioAwait(
      cancellable,
      [=](GAsyncReadyCallback cb, gpointer data) {
        g_dbus_connection_send_message_with_reply(connection, message,
                                                  G_DBUS_SEND_MESSAGE_FLAGS_NONE, timeoutMs,
                                                  nullptr, cancellable, cb, data);
      },
      [](const AsyncResult& r, GError** error) {
        return GObjectPtr<GDBusMessage>(g_dbus_connection_send_message_with_reply_finish(
            G_DBUS_CONNECTION(r.source()), r.get(), error));
      });
}

Task<> makeDirectory(GFile* file, GCancellable* cancellable) {
  co_await gioAwait(
      cancellable,
      [=](GAsyncReadyCallback cb, gpointer data) {
        g_file_make_directory_async(file, G_PRIORITY_DEFAULT, cancellable, cb, data);
      },
      [](const AsyncResult& r, GError** error) {
        return g_file_make_directory_finish(G_FILE(r.source()), r.get(), error);
      });
}

Task<GObjectPtr<GFileInfo>> queryInfo(GFile* file, const char* attributes,
                                      GFileQueryInfoFlags flags, GCancellable* cancellable) {
  return gioAwait(
      cancellable,
      [=](GAsyncReadyCallback cb, gpointer data) {
        g_file_query_info_async(file, attributes, flags, G_PRIORITY_DEFAULT, cancellable, cb, data);
      },
      [](const AsyncResult& r, GError** error) {
        return GObjectPtr<GFileInfo>(g_file_query_info_finish(G_FILE(r.source()), r.get(), error));
      });
}

Task<size_t> readSome(GInputStream* stream, void* buffer, size_t count, GCancellable* cancellable) {
  const gssize got = co_await gioAwait(
      cancellable,
      [=](GAsyncReadyCallback cb, gpointer data) {
        g_input_stream_read_async(stream, buffer, count, G_PRIORITY_DEFAULT, cancellable, cb, data);
      },
      [](const AsyncResult& r, GError** error) {
        return g_input_stream_read_finish(G_INPUT_STREAM(r.source()), r.get(), error);
      });
  co_return static_cast<size_t>(got);
}

}  // namespace gloamer
