#include "app/async/task.h"

#include <cstdio>

namespace gloamer {

void throwIfCancelled(GCancellable* cancellable) {
  if (cancellable != nullptr && g_cancellable_is_cancelled(cancellable) != FALSE) {
    throw Cancelled();
  }
}

SharedTask::SharedTask(Task<> task) : state_(std::make_shared<State>()) {
  spawn(finish(state_, std::move(task)));
}

Task<> SharedTask::finish(std::shared_ptr<State> state, Task<> task) {
  try {
    co_await task;
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
  // A waiter may drop the last other copy: the state lives on in this frame.
  for (const std::coroutine_handle<> waiter : std::exchange(state->waiters, {})) {
    waiter.resume();
  }
}

void SharedTask::await_resume() const {
  if (state_->error) {
    std::rethrow_exception(state_->error);
  }
}

namespace detail {

void reportUnobserved(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const Cancelled&) {
    // Cancellation is how an owner that went away stops its work; not a fault.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gloamer: unhandled error in a background operation: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "gloamer: unhandled error in a background operation\n");
  }
}

}  // namespace detail

}  // namespace gloamer
