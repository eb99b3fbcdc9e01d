#pragma once

// Bridges GIO's *_async / *_finish pairs to coroutines.
//
//   AsyncResult r = co_await gioCall([&](GAsyncReadyCallback cb, gpointer data) {
//     g_file_read_async(file, G_PRIORITY_DEFAULT, cancellable, cb, data);
//   });
//   GFileInputStream* s = g_file_read_finish(file, r.get(), &error);
//
// The awaiter resumes only from GIO's ready callback, which GIO always runs in
// a later main-loop iteration, so the awaiting coroutine never resumes inside
// the call that started the operation.
//
// Lifetimes: an object that starts GIO or D-Bus work which later resumes into
// it either outlives that work or cancels it when it is destroyed, and a
// cancelled resumption touches nothing of the destroyed object. The usual
// form: the object owns a Lifetime; each of its coroutines holds the
// Lifetime's cancellable (hold()) across its waits and calls
// throwIfCancelled on it after every wait, before it touches a member again.

#include <gio/gio.h>

#include <coroutine>
#include <functional>
#include <stdexcept>
#include <string>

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

// Throws Cancelled when cancellable (which may be null) has been cancelled.
void throwIfCancelled(GCancellable* cancellable);

// A cancellable that is cancelled when its owner is destroyed.
class Lifetime {
 public:
  Lifetime() : cancellable_(g_cancellable_new()) {}
  ~Lifetime() { g_cancellable_cancel(cancellable_.get()); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  // A reference for a coroutine to keep while it waits: the cancellable
  // outlives the owner, so the coroutine can still ask whether it was cancelled.
  GObjectPtr<GCancellable> hold() const {
    return GObjectPtr<GCancellable>::ref(cancellable_.get());
  }

 private:
  GObjectPtr<GCancellable> cancellable_;
};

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

}  // namespace gloamer
