#include "app/async/task.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/async/gio_awaiter.h"

namespace gloamer {
namespace {

// Completes on a later main-loop turn, like every GIO operation.
Task<int> later(int value, bool fail = false) {
  // The GTask is created and completed in the same turn, so GTask defers the callback to a later
  // one. It holds a reference to itself until then, which is why the unref below does not end it
  // early.
  AsyncResult r = co_await gioCall([](GAsyncReadyCallback cb, gpointer data) {
    GTask* task = g_task_new(nullptr, nullptr, cb, data);
    g_task_return_boolean(task, TRUE);
    g_object_unref(task);
  });
  (void)r;
  if (fail) {
    throw std::runtime_error("boom");
  }
  co_return value;
}

Task<int> sum() {
  const int a = co_await later(1);
  const int b = co_await later(2);
  co_return a + b;
}

// Each turn may block until a source is ready and there is no deadline, so the flag must be one
// that work already under way will set.
void runUntil(const bool& flag) {
  while (!flag) {
    g_main_context_iteration(nullptr, TRUE);
  }
}

TEST(Task, StartsAtOnceAndResumesOnlyFromTheMainLoop) {
  bool started = false;
  bool finished = false;
  // Being a named local, the closure outlives the coroutine it starts. The captures are read again
  // after the wait, so calling a temporary lambda here would leave them dangling.
  auto body = [&]() -> Task<> {
    started = true;
    co_await later(0);
    finished = true;
  };
  Task<> task = body();
  EXPECT_TRUE(started);
  EXPECT_FALSE(finished);
  runUntil(finished);
  EXPECT_TRUE(task.done());
}

TEST(Task, AwaitingGivesTheValueAndRethrows) {
  bool done = false;
  int value = 0;
  std::string error;
  auto body = [&]() -> Task<> {
    value = co_await sum();
    try {
      co_await later(0, true);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    done = true;
  };
  spawn(body());
  runUntil(done);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(error, "boom");
}

// Every awaiter of a shared task sees its end, or the same failure, whether
// it came while the task ran or after; the failure is seen, so not reported.
TEST(SharedTask, EveryAwaiterSeesTheEndOrTheFailure) {
  for (const bool fail : {false, true}) {
    testing::internal::CaptureStderr();
    std::vector<std::string> seen;
    auto awaiter = [&seen](SharedTask shared) -> Task<> {
      try {
        co_await shared;
        seen.emplace_back("done");
      } catch (const std::runtime_error& e) {
        seen.emplace_back(e.what());
      }
    };
    auto work = [](bool failing) -> Task<> { co_await later(0, failing); };
    SharedTask shared(work(fail));
    spawn(awaiter(shared));
    spawn(awaiter(shared));
    // Both awaiters have started and are suspended, since the shared work still needs a loop turn
    // to end.
    EXPECT_TRUE(seen.empty());
    while (seen.size() < 2) {
      g_main_context_iteration(nullptr, TRUE);
    }
    // The loop is not turned after this, so the third entry can appear only if awaiting a finished
    // task goes on without suspending.
    spawn(awaiter(shared));  // already over: at once
    const std::string outcome = fail ? "boom" : "done";
    EXPECT_EQ(seen, (std::vector<std::string>{outcome, outcome, outcome}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// Ends the task that awaits it only when the test opens it.
struct Gate {
  std::coroutine_handle<> waiting;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { waiting = awaiting; }
  void await_resume() const noexcept {}
  void open() { std::exchange(waiting, nullptr).resume(); }
};

// In time, the task's end (a failure too) wins; past the limit the wait
// ends without it, and the task's own end later resumes nothing twice.
TEST(SharedTask, EndsWithinTellsWhetherTheTaskEndedInTime) {
  auto outcome = [](SharedTask task, unsigned limitMs) {
    Task<bool> within = endsWithin(std::move(task), limitMs);
    while (!within.done()) {
      g_main_context_iteration(nullptr, TRUE);
    }
    return within.await_resume();
  };
  auto work = [](bool failing) -> Task<> { co_await later(0, failing); };
  const SharedTask over(work(false));
  EXPECT_TRUE(outcome(over, 10'000));
  EXPECT_TRUE(outcome(over, 0)) << "already over";
  EXPECT_TRUE(outcome(SharedTask(work(true)), 10'000));

  Gate gate;
  auto held = [](Gate& g) -> Task<> { co_await g; };
  const SharedTask late(held(gate));
  EXPECT_FALSE(outcome(late, 20));
  EXPECT_FALSE(late.done());
  gate.open();
  EXPECT_TRUE(late.done());
}

TEST(Task, UnawaitedFailureWritesOneLine) {
  bool done = false;
  testing::internal::CaptureStderr();
  auto body = [&]() -> Task<> {
    co_await later(0);
    // Set in the same resumption as the throw. The loop turn that sets it therefore also ends the
    // coroutine, and the report is written before runUntil looks at the flag again.
    done = true;
    throw std::runtime_error("lost");
  };
  spawn(body());
  runUntil(done);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "gloamer: unhandled error in a background operation: lost\n");
}

TEST(Task, CancellationIsQuiet) {
  bool done = false;
  testing::internal::CaptureStderr();
  auto body = [&]() -> Task<> {
    done = true;
    throwIfError(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled"));
    // Never reached, but a co_ keyword in the body is what makes this lambda a coroutine.
    co_return;
  };
  spawn(body());
  // Nothing in the body suspends, so it has run to its end without a single loop turn.
  EXPECT_TRUE(done);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Task, GioErrorsCarryDomainCodeAndMessage) {
  try {
    throwIfError(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file"));
    FAIL();
  } catch (const GioError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
    EXPECT_STREQ(e.what(), "no such file");
  }
}

// A bound coroutine gives what it awaits while its owner lives; once the owner
// is gone its next wait ends in Cancelled, one whose task failed too (and that
// failure counts as seen), and nothing after that wait runs.
TEST(Task, BoundCoroutineStopsAtTheFirstWaitAfterItsOwnerWent) {
  enum class Gone { Never, DuringWait, DuringFailingWait, Before };
  for (const Gone gone : {Gone::Never, Gone::DuringWait, Gone::DuringFailingWait, Gone::Before}) {
    auto* owner = new Lifetime();
    // Keeps the cancellable alive after the owner is deleted, because the body still binds to it
    // in the Before case.
    const auto held = GObjectPtr<GCancellable>::ref(owner->cancellable());
    if (gone == Gone::Before) {
      delete std::exchange(owner, nullptr);
    }
    int steps = 0;
    bool done = false;
    std::string outcome;
    auto body = [&]() -> Task<> {
      co_await ownedBy(held.get());
      // With the owner alive the two waits add 1 and 10, giving 11. An owner lost during the
      // second wait leaves 1, and one lost beforehand leaves 0 because this wait already ends in
      // Cancelled.
      steps += co_await later(1);
      steps += co_await later(10, gone == Gone::DuringFailingWait);
    };
    auto watch = [&]() -> Task<> {
      try {
        co_await body();
        outcome = "done";
      } catch (const Cancelled&) {
        outcome = "cancelled";
      } catch (const std::exception& e) {
        outcome = e.what();
      }
      done = true;
    };
    testing::internal::CaptureStderr();
    spawn(watch());
    if (gone == Gone::DuringWait || gone == Gone::DuringFailingWait) {
      // A nonzero count means that the first wait is over and the body is suspended in the second,
      // which is the moment the owner has to go.
      while (steps == 0) {
        g_main_context_iteration(nullptr, TRUE);
      }
      delete std::exchange(owner, nullptr);
    }
    runUntil(done);
    // Frees the owner in the Never case. In the others exchange has left a null pointer, and
    // deleting that does nothing.
    delete owner;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(outcome, gone == Gone::Never ? "done" : "cancelled");
    EXPECT_EQ(steps, gone == Gone::Never ? 11 : gone == Gone::Before ? 0 : 1);
  }
}

// Without a binding a cancelled cancellable stops nothing.
TEST(Task, UnboundCoroutineIgnoresCancellables) {
  // Nothing passes this cancellable to the coroutine, so sum() still gives 1 + 2 = 3.
  GObjectPtr<GCancellable> cancelled(g_cancellable_new());
  g_cancellable_cancel(cancelled.get());
  bool done = false;
  int value = 0;
  auto body = [&]() -> Task<> {
    value = co_await sum();
    done = true;
  };
  spawn(body());
  runUntil(done);
  EXPECT_EQ(value, 3);
}

// Either source cancels the linked one, also one cancelled before the link;
// a link outlives the sources it holds and leaves them unconnected when it goes.
TEST(EitherCancellable, FollowsEitherSource) {
  // Round 0 cancels the first source after linking, round 1 drops the link with nothing cancelled,
  // and round 2 links to a second source that is already cancelled. In rounds 0 and 1 the second
  // source is null.
  for (int which = 0; which < 3; ++which) {
    GObjectPtr<GCancellable> first(g_cancellable_new());
    GObjectPtr<GCancellable> second(g_cancellable_new());
    if (which == 2) {
      g_cancellable_cancel(second.get());
    }
    const EitherCancellable either(first.get(), which == 2 ? second.get() : nullptr);
    EXPECT_EQ(g_cancellable_is_cancelled(either.get()) != FALSE, which == 2);
    if (which == 0) {
      g_cancellable_cancel(first.get());
      EXPECT_TRUE(g_cancellable_is_cancelled(either.get()));
      EXPECT_THROW(throwIfCancelled(either.get()), Cancelled);
    }
  }
  const Lifetime* gone = new Lifetime();
  // Takes a reference of its own so that the cancellable can still be examined once its Lifetime
  // is gone.
  const auto held = GObjectPtr<GCancellable>::ref(gone->cancellable());
  throwIfCancelled(held.get());
  delete gone;
  EXPECT_THROW(throwIfCancelled(held.get()), Cancelled);
}

}  // namespace
}  // namespace gloamer
