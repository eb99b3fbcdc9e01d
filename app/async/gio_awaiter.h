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

#include <gio/gio.h>

#include <coroutine>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/async/task.h"
#include "app/ui/gobject_ptr.h"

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
