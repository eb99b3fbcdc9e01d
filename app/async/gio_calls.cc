/*
 * Builds the app's GIO and D-Bus calls as awaitable tasks by handing gioAwait two lambdas: one
 * begins the operation, the other collects its owned result in the ready callback. Tasks start
 * eagerly, so the first lambda has already run when a wrapper returns. Where the raw result is
 * enough, the wrapper passes gioAwait's task straight on; the others are coroutines that work on
 * the result after the wait. dbusCall is layered on dbusSendWithReply, which gives it error
 * replies as messages it can still inspect.
 */
#include "app/async/gio_calls.h"

#include "app/async/gio_awaiter.h"

namespace gloamer {

namespace {

// The first flag makes this end the client in the authentication handshake. The second has GDBus
// say Hello to the bus and obtain a unique name, without which the bus would not route its
// messages.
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

// The lambda's [=] copies the string that address refers to, so the start does not depend on the
// caller's string.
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

DBusReplyTypeError::DBusReplyTypeError(const std::string& member, std::string replyType,
                                       std::string expectedType)
    : GioError(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
               // The words of g_dbus_connection_call.
               "Method \u201c" + member + "\u201d returned type \u201c" + replyType +
                   "\u201d, but expected \u201c" + expectedType + "\u201d"),
      replyType_(std::move(replyType)),
      expectedType_(std::move(expectedType)) {}

namespace {

// The reply must be of type ERROR, since only then is error sure to be set before it is
// dereferenced. The message is taken from the body's first child if that is a string: ("busy", 3)
// gives "busy", while (3) or no body gives an empty one.
DBusErrorReply errorReply(GDBusMessage* reply) {
  const gchar* name = g_dbus_message_get_error_name(reply);
  std::string message;
  GVariant* body = g_dbus_message_get_body(reply);
  if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) &&
      g_variant_n_children(body) > 0) {
    const VariantPtr first(g_variant_get_child_value(body, 0));
    if (g_variant_is_of_type(first.get(), G_VARIANT_TYPE_STRING)) {
      message = g_variant_get_string(first.get(), nullptr);
    }
  }
  g_autoptr(GError) error = nullptr;
  g_dbus_message_to_gerror(reply, &error);
  return DBusErrorReply(*error, name != nullptr ? name : "", std::move(message));
}

}  // namespace

Task<VariantPtr> dbusCall(GDBusConnection* connection, DBusMethod method, GVariant* parameters,
                          const GVariantType* replyType, GCancellable* cancellable, int timeoutMs) {
  const GObjectPtr<GDBusMessage> request(
      g_dbus_message_new_method_call(method.busName, method.path, method.interface, method.member));
  if (parameters != nullptr) {
    g_dbus_message_set_body(request.get(), parameters);
  }
  // Copied before the wait, because the method's strings need not outlive the start and the type
  // error below names the member. replyType is not copied, so it must stay valid until the reply
  // is in.
  const std::string member = method.member;
  const GObjectPtr<GDBusMessage> reply =
      co_await dbusSendWithReply(connection, request.get(), timeoutMs, cancellable);
  if (g_dbus_message_get_message_type(reply.get()) == G_DBUS_MESSAGE_TYPE_ERROR) {
    throw errorReply(reply.get());
  }
  // The body is borrowed from the reply, so it takes a reference of its own; the empty tuple is
  // new and floating, so it is sunk. Either way result owns one reference.
  GVariant* body = g_dbus_message_get_body(reply.get());
  VariantPtr result(body != nullptr ? g_variant_ref(body)
                                    : g_variant_ref_sink(g_variant_new_tuple(nullptr, 0)));
  // A reply of "(u)" where "(s)" is expected throws with both strings. A type's string need not
  // end in a null byte, hence the explicit length.
  if (replyType != nullptr && !g_variant_is_of_type(result.get(), replyType)) {
    throw DBusReplyTypeError(member, g_variant_get_type_string(result.get()),
                             std::string(g_variant_type_peek_string(replyType),
                                         g_variant_type_get_string_length(replyType)));
  }
  co_return result;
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
  // The boolean result is dropped: a failure, such as a directory that already exists, arrives
  // through error and is thrown by gioAwait.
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

namespace {

// Owned by the GTask as its task data. It carries the work to the worker thread and an exception
// back, which a GError could not hold.
struct WorkerJob {
  std::function<void()> work;
  std::exception_ptr failure;
};

void runWorkerJob(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
  auto* job = static_cast<WorkerJob*>(data);
  // No exception may unwind into GLib's C frames, so whatever the work throws is stored. The task
  // then returns TRUE even so, and runInWorker looks at failure to tell the difference.
  try {
    job->work();
  } catch (...) {
    job->failure = std::current_exception();
  }
  g_task_return_boolean(task, TRUE);
}

}  // namespace

Task<> runInWorker(std::function<void()> work, GCancellable* cancellable) {
  std::exception_ptr failure;
  co_await gioAwait(
      cancellable,
      [&work, cancellable](GAsyncReadyCallback cb, gpointer data) {
        GTask* task = g_task_new(nullptr, cancellable, cb, data);
        g_task_set_task_data(task, new WorkerJob{std::move(work), {}},
                             [](gpointer job) { delete static_cast<WorkerJob*>(job); });
        g_task_run_in_thread(task, runWorkerJob);
        // g_task_run_in_thread holds its own reference while the thread runs, so the creating one
        // is given up here. The task is not set to return on cancel, so its callback comes only
        // once the work has ended.
        g_object_unref(task);
      },
      [&failure](const AsyncResult& r, GError** error) {
        // Copied out here because the job is freed with the task, which may go as soon as gioAwait
        // drops its result.
        failure = static_cast<WorkerJob*>(g_task_get_task_data(G_TASK(r.get())))->failure;
        return g_task_propagate_boolean(G_TASK(r.get()), error);
      });
  // Reached only when not cancelled: otherwise the co_await above has thrown Cancelled, and the
  // work's own failure is dropped.
  if (failure) {
    std::rethrow_exception(failure);
  }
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
  // The -1 of a failed read comes with error set and is thrown before this, so the cast sees zero
  // or more. A read may be short: asking for 4096 can give 100 with more to follow.
  co_return static_cast<size_t>(got);
}

Task<BytesPtr> communicate(GSubprocess* subprocess, GCancellable* cancellable) {
  return gioAwait(
      cancellable,
      [=](GAsyncReadyCallback cb, gpointer data) {
        g_subprocess_communicate_async(subprocess, nullptr, cancellable, cb, data);
      },
      [=](const AsyncResult& r, GError** error) {
        // Stays null if the call gives no output, and the result is then a null BytesPtr. The exit
        // status is not looked at, so a process that ends with a failure code still gives its
        // output.
        GBytes* out = nullptr;
        g_subprocess_communicate_finish(subprocess, r.get(), &out, nullptr, error);
        return BytesPtr(out);
      });
}

}  // namespace gloamer
