#pragma once

// Runs the default main loop until a task completes, then gives its value or
// rethrows its failure, for tests that drive asynchronous code to the end.

#include <glib.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "app/async/task.h"

namespace gloamer::testing {

namespace detail {

// What the task left, shared with the coroutine that awaits it: a task still
// running when runTask gives up resumes into this, never into runTask's frame.
template <typename Value>
struct Outcome {
  std::optional<Value> value;
  std::exception_ptr error;
  bool done = false;
};

template <typename T, typename Value>
Task<> awaitInto(Task<T> task, std::shared_ptr<Outcome<Value>> outcome) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      outcome->value.emplace(true);
    } else {
      outcome->value.emplace(co_await task);
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

inline void pumpUntilSet(const bool& flag, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!flag) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("the task did not complete in time");
    }
    if (g_main_context_iteration(nullptr, FALSE) == FALSE) {
      g_usleep(1000);
    }
  }
}

}  // namespace detail

template <typename T>
T runTask(Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
  auto outcome = std::make_shared<detail::Outcome<Value>>();
  spawn(detail::awaitInto<T, Value>(std::move(task), outcome));
  detail::pumpUntilSet(outcome->done, timeout);
  if (outcome->error) {
    std::rethrow_exception(outcome->error);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*outcome->value);
  }
}

}  // namespace gloamer::testing
