#include "app/async/task.h"

#include <cstdio>
#include <memory>
#include <utility>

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

namespace {

// Which of a task's end and a time limit comes first; the first to come
// resumes the waiter, the other finds it decided and does nothing.
struct Race {
  std::coroutine_handle<> waiter;
  guint timer = 0;
  bool decided = false;
  bool inTime = false;

  void decide(bool ended) {
    if (decided) {
      return;
    }
    decided = true;
    inTime = ended;
    if (timer != 0) {
      g_source_remove(std::exchange(timer, 0));
    }
    waiter.resume();
  }
};

// Holds the race by pointer, as the awaiting frame holds it anyway: GCC 12
// may destroy an awaiter temporary twice.
struct RaceOutcome {
  Race* race;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) const noexcept { race->waiter = waiter; }
  bool await_resume() const noexcept { return race->inTime; }
};

// Awaits the task for the race alone: its failure is its other awaiters' to see.
Task<> tellEnd(std::shared_ptr<Race> race, SharedTask task) {
  try {
    co_await task;
  } catch (...) {
  }
  race->decide(true);
}

gboolean limitPassed(gpointer data) {
  Race& race = **static_cast<std::shared_ptr<Race>*>(data);
  race.timer = 0;
  race.decide(false);
  return G_SOURCE_REMOVE;
}

}  // namespace

Task<bool> endsWithin(SharedTask task, unsigned limitMs) {
  if (task.done()) {
    co_return true;
  }
  auto race = std::make_shared<Race>();
  race->timer =
      g_timeout_add_full(G_PRIORITY_DEFAULT, limitMs, &limitPassed, new std::shared_ptr<Race>(race),
                         [](gpointer data) { delete static_cast<std::shared_ptr<Race>*>(data); });
  spawn(tellEnd(race, std::move(task)));
  co_return co_await RaceOutcome{race.get()};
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
