#pragma once

// Task<T>: an eagerly started coroutine whose result can be awaited once.
// Nobody has to await it: a task that fails with nobody to see the failure
// writes one line to stderr when its last owner lets go.
//
// A coroutine can bind itself to an owner that may go away while it waits:
//   co_await ownedBy(lifetime_.cancellable());
// From then on each of its waits ends in Cancelled when the owner's
// cancellable was cancelled by the time it resumes, so the rest of the body
// can touch the owner after every co_await without asking again.

#include <gio/gio.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/glib/gobject_ptr.h"

namespace gloamer {

// Thrown when an operation was cancelled because its owner went away; it
// unwinds quietly through every task. Not a std::exception: the handlers of
// failures (catch std::exception) let it pass without a word.
struct Cancelled {};

// Throws Cancelled when cancellable (which may be null) has been cancelled.
void throwIfCancelled(GCancellable* cancellable);

// What `co_await ownedBy(c)` binds a coroutine to; see above.
struct OwnedBy {
  GCancellable* cancellable;
};
inline OwnedBy ownedBy(GCancellable* cancellable) { return OwnedBy{cancellable}; }

template <typename T>
class Task;

namespace detail {

void reportUnobserved(const std::exception_ptr& error) noexcept;

struct TaskStateBase {
  std::exception_ptr error;
  std::coroutine_handle<> continuation;
  bool done = false;
  bool observed = false;

  TaskStateBase() = default;
  TaskStateBase(const TaskStateBase&) = delete;
  TaskStateBase& operator=(const TaskStateBase&) = delete;
  ~TaskStateBase() {
    if (error && !observed) {
      reportUnobserved(error);
    }
  }
};

template <typename T>
struct TaskState : TaskStateBase {
  std::optional<T> value;
};

template <>
struct TaskState<void> : TaskStateBase {};

// Wraps each awaitable of a bound coroutine: the awaitable's own result or
// failure, unless the owner went away meanwhile. Holds the awaitable by
// pointer, as it lives in the awaiting full expression anyway; GCC 12 may
// destroy an awaiter temporary twice, so this one has nothing to destroy.
template <typename Awaitable>
struct OwnerCheck {
  Awaitable* inner;
  GCancellable* owner;  // null: unbound, nothing to check

  using Result = decltype(std::declval<Awaitable&>().await_resume());

  bool await_ready() { return inner->await_ready(); }
  auto await_suspend(std::coroutine_handle<> awaiting) { return inner->await_suspend(awaiting); }
  Result await_resume() {
    if (owner == nullptr) {
      return inner->await_resume();
    }
    // The inner result is taken even when it is dropped, so that a failure
    // it held counts as seen.
    try {
      if constexpr (std::is_void_v<Result>) {
        inner->await_resume();
      } else {
        Result result = inner->await_resume();
        throwIfCancelled(owner);
        return result;
      }
    } catch (...) {
      throwIfCancelled(owner);
      throw;
    }
    if constexpr (std::is_void_v<Result>) {
      throwIfCancelled(owner);
    }
  }
};

template <typename T>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
  // Held, since the owner, and with it its own reference, may go first.
  GObjectPtr<GCancellable> owner;

  Task<T> get_return_object() { return Task<T>(state); }

  std::suspend_never initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
      // The frame frees itself; the shared state outlives it for the awaiter.
      std::shared_ptr<TaskState<T>> shared = self.promise().state;
      self.destroy();
      shared->done = true;
      if (shared->continuation) {
        return std::exchange(shared->continuation, nullptr);
      }
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { state->error = std::current_exception(); }

  std::suspend_never await_transform(OwnedBy bound) {
    owner = GObjectPtr<GCancellable>::ref(bound.cancellable);
    throwIfCancelled(owner.get());
    return {};
  }
  template <typename Awaitable>
  OwnerCheck<std::remove_reference_t<Awaitable>> await_transform(Awaitable&& awaitable) noexcept {
    return {&awaitable, owner.get()};
  }
};

template <typename T>
struct Promise : PromiseBase<T> {
  template <typename U>
  void return_value(U&& value) {
    this->state->value.emplace(std::forward<U>(value));
  }
};

template <>
struct Promise<void> : PromiseBase<void> {
  void return_void() noexcept {}
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;

  Task() = default;

  bool done() const { return state_ && state_->done; }

  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { state_->continuation = awaiting; }
  T await_resume() {
    state_->observed = true;
    if (state_->error) {
      std::rethrow_exception(state_->error);
    }
    if constexpr (!std::is_void_v<T>) {
      return std::move(*state_->value);
    }
  }

  // Lets the task run on with nobody awaiting it.
  void detach() { state_.reset(); }

 private:
  friend struct detail::PromiseBase<T>;
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TaskState<T>> state_;
};

// A Task<> that any number of coroutines can await, each seeing its end or
// its failure; copies share it. Empty when default-made.
class SharedTask {
 public:
  SharedTask() = default;
  explicit SharedTask(Task<> task);

  explicit operator bool() const { return state_ != nullptr; }
  bool operator==(const SharedTask&) const = default;
  bool done() const { return state_ && state_->done; }

  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(std::coroutine_handle<> awaiting) const {
    state_->waiters.push_back(awaiting);
  }
  void await_resume() const;

 private:
  struct State {
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };
  static Task<> finish(std::shared_ptr<State> state, Task<> task);

  std::shared_ptr<State> state_;
};

// Waits for task, but no longer than limitMs on the main loop's clock: true
// when it ended by then (its end or failure is then the caller's to take
// with co_await), false when the time passed first. The task runs on either
// way, for whoever else awaits it.
Task<bool> endsWithin(SharedTask task, unsigned limitMs);

// Starts a task and lets it run on; a failure is reported by its state.
template <typename T>
void spawn(Task<T>&& task) {
  task.detach();
}

}  // namespace gloamer
