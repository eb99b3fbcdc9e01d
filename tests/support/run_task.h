#pragma once

// Runs the default main loop until a task completes, then gives its value or
// rethrows its failure, for tests that drive asynchronous code to the end.

#include <glib.h>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "app/async/task.h"

namespace gloamer::testing {

namespace detail {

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
  std::optional<Value> value;
  std::exception_ptr error;
  bool done = false;
  auto awaiter = [&]() -> Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        value.emplace(true);
      } else {
        value.emplace(co_await task);
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  };
  Task<> running = awaiter();
  detail::pumpUntilSet(done, timeout);
  if (error) {
    std::rethrow_exception(error);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*value);
  }
}

}  // namespace gloamer::testing
