#pragma once

// Bridges GIO's *_async / *_finish pairs to coroutines. gio_calls.h wraps
// each pair the app uses with gioAwait, once:
//
//   return gioAwait(
//       cancellable,
//       [=](GAsyncReadyCallback cb, gpointer data) {
//         g_file_read_async(file, G_PRIORITY_DEFAULT, cancellable, cb, data);
//       },
//       [](const AsyncResult& r, GError** error) {
//         GFile* file = G_FILE(r.source());
//         return GObjectPtr<GFileInputStream>(g_file_read_finish(file, r.get(), error));
//       });
//
// The awaiter resumes only from GIO's ready callback, which GIO always runs in
// a later main-loop iteration, so the awaiting coroutine never resumes inside
// the call that started the operation.
//
// Lifetimes: an object that starts GIO or D-Bus work which later resumes into
// it either outlives that work or cancels it when it is destroyed, and a
// cancelled resumption touches nothing of the destroyed object. The usual
// form: the object owns a Lifetime and gives its cancellable to every call it
// makes (each wrapper holds it across the wait and throws Cancelled when it
// resumes after the owner went away); a coroutine of the object that also
// awaits other work binds itself first, with
// `co_await ownedBy(lifetime_)` (task.h), so that every one of its waits
// does the same.

#include <gio/gio.h>

#include <coroutine>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "app/async/task.h"
#include "app/glib/gobject_ptr.h"

namespace gloamer {

// A GError as an exception: domain, code and the error's own message.
class GioError : public std::runtime_error {
 public:
  GioError(GQuark domain, int code, const std::string& message)
      : std::runtime_error(message), domain_(domain), code_(code) {}
  GQuark domain() const { return domain_; }
  int code() const { return code_; }
  bool matches(GQuark domain, int code) const { return domain_ == domain && code_ == code; }

 private:
  GQuark domain_;
  int code_;
};

// Takes ownership of error; throws Cancelled for G_IO_ERROR_CANCELLED and
// GioError for anything else. Does nothing when error is null.
void throwIfError(GError* error);

// A cancellable that is cancelled when its owner is destroyed.
class Lifetime {
 public:
  Lifetime() : cancellable_(g_cancellable_new()) {}
  ~Lifetime() { g_cancellable_cancel(cancellable_.get()); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  GObjectPtr<GCancellable> cancellable_;
};

// Binds a coroutine of the owner to it: `co_await ownedBy(lifetime_);`.
inline OwnedBy ownedBy(const Lifetime& lifetime) { return OwnedBy{lifetime.cancellable()}; }

// A cancellable of its own that is cancelled as soon as either of two others
// is (either may be null), for work that must stop when its caller or its
// owner goes. Disconnects from both when destroyed.
class EitherCancellable {
 public:
  EitherCancellable(GCancellable* first, GCancellable* second);
  ~EitherCancellable();
  EitherCancellable(const EitherCancellable&) = delete;
  EitherCancellable& operator=(const EitherCancellable&) = delete;

  GCancellable* get() const { return own_.get(); }

 private:
  struct Link {
    GObjectPtr<GCancellable> source;
    gulong handler = 0;
  };
  GObjectPtr<GCancellable> own_;
  Link links_[2];
};

class AsyncResult {
 public:
  AsyncResult() = default;
  AsyncResult(GObject* source, GAsyncResult* result)
      : source_(source != nullptr ? G_OBJECT(g_object_ref(source)) : nullptr),
        result_(G_ASYNC_RESULT(g_object_ref(result))) {}
  GAsyncResult* get() const { return result_.get(); }
  GObject* source() const { return source_.get(); }

 private:
  GObjectPtr<GObject> source_;
  GObjectPtr<GAsyncResult> result_;
};

class GioCall {
 public:
  using Starter = std::function<void(GAsyncReadyCallback, gpointer)>;
  explicit GioCall(Starter start) : start_(std::move(start)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    awaiting_ = awaiting;
    start_(&GioCall::ready, this);
  }
  AsyncResult await_resume() { return std::move(result_); }

 private:
  static void ready(GObject* source, GAsyncResult* result, gpointer self) {
    auto* call = static_cast<GioCall*>(self);
    call->result_ = AsyncResult(source, result);
    call->awaiting_.resume();
  }

  Starter start_;
  std::coroutine_handle<> awaiting_;
  AsyncResult result_;
};

inline GioCall gioCall(GioCall::Starter start) { return GioCall(std::move(start)); }

// One *_async / *_finish pair: start(callback, data) begins the call, and
// finish(result, &error) takes its result, owned, so that a result dropped
// for cancellation is freed. Throws Cancelled when cancellable was cancelled
// by the time the call finished, whatever the call gave (it may have
// succeeded just before); GioError for the call's own failure.
template <typename Start, typename Finish>
auto gioAwait(GCancellable* cancellable, Start start, Finish finish)
    -> Task<std::invoke_result_t<Finish, const AsyncResult&, GError**>> {
  const auto held = GObjectPtr<GCancellable>::ref(cancellable);
  const AsyncResult r = co_await gioCall(std::move(start));
  GError* error = nullptr;
  auto result = finish(r, &error);
  if (g_cancellable_is_cancelled(held.get()) != FALSE) {
    g_clear_error(&error);
    throw Cancelled();
  }
  throwIfError(error);
  co_return result;
}

}  // namespace gloamer
