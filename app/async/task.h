#pragma once

// Task<T>: an eagerly started coroutine whose result can be awaited once.
// Nobody has to await it: a task that fails with nobody to see the failure
// writes one line to stderr when its last owner lets go.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace gloamer {

// Thrown when an operation was cancelled because its owner went away; it
// unwinds quietly through every task.
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "cancelled"; }
};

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

template <typename T>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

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
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseBase<T> {
    Task get_return_object() { return Task(this->state); }
    template <typename U>
    void return_value(U&& value) {
      this->state->value.emplace(std::forward<U>(value));
    }
  };

  Task() = default;

  bool done() const { return state_ && state_->done; }

  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { state_->continuation = awaiting; }
  T await_resume() {
    state_->observed = true;
    if (state_->error) {
      std::rethrow_exception(state_->error);
    }
    return std::move(*state_->value);
  }

  // Lets the task run on with nobody awaiting it.
  void detach() { state_.reset(); }

 private:
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TaskState<T>> state_;
};

template <>
class [[nodiscard]] Task<void> {
 public:
  struct promise_type : detail::PromiseBase<void> {
    Task get_return_object() { return Task(this->state); }
    void return_void() noexcept {}
  };

  Task() = default;

  bool done() const { return state_ && state_->done; }

  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { state_->continuation = awaiting; }
  void await_resume() {
    state_->observed = true;
    if (state_->error) {
      std::rethrow_exception(state_->error);
    }
  }

  void detach() { state_.reset(); }

 private:
  explicit Task(std::shared_ptr<detail::TaskState<void>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TaskState<void>> state_;
};

// Starts a task and lets it run on; a failure is reported by its state.
template <typename T>
void spawn(Task<T>&& task) {
  task.detach();
}

}  // namespace gloamer
