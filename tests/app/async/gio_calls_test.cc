/*
 * Checks the coroutine wrappers around asynchronous GIO: D-Bus calls, file and stream operations,
 * and work moved to another thread. A test builds a task and gives it to runTask, which hands back
 * the value or throws what the task ended in. The D-Bus tests talk to a private bus, except the
 * one for the shared connection, which needs a session bus in the environment. Cancellation comes
 * from a cancellable cancelled directly or from deleting the Lifetime that owns it.
 */
#include "app/async/gio_calls.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/async/gio_awaiter.h"
#include "tests/support/notification_bus.h"
#include "tests/support/run_task.h"
#include "tests/support/scratch.h"

namespace gloamer {
namespace {

using testing::PrivateBus;
using testing::runTask;
using testing::ScratchDir;

constexpr DBusMethod kGetNameOwner{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetNameOwner"};

// The error a task ends in, as domain and code; {0, 0} when it succeeds.
template <typename T>
std::pair<GQuark, int> failureOf(Task<T> task) {
  // Only GioError becomes a pair. An exception of another type passes through and fails the test,
  // so it cannot be mistaken for success.
  try {
    runTask(std::move(task));
  } catch (const GioError& e) {
    return {e.domain(), e.code()};
  }
  return {0, 0};
}

TEST(GioCalls, DBusCallsGiveTheReplyOrTheError) {
  const PrivateBus bus;
  const GObjectPtr<GDBusConnection> connection = runTask(busConnect(bus.address(), nullptr));
  ASSERT_TRUE(connection);
  EXPECT_NE(g_dbus_connection_get_unique_name(connection.get()), nullptr);

  const VariantPtr owner = runTask(dbusCall(connection.get(), kGetNameOwner,
                                            g_variant_new("(s)", "org.freedesktop.DBus"),
                                            G_VARIANT_TYPE("(s)"), nullptr));
  const gchar* name = nullptr;
  // The & in the format borrows the string from the variant, so name is valid only while owner
  // lives and must not be freed.
  g_variant_get(owner.get(), "(&s)", &name);
  EXPECT_STREQ(name, "org.freedesktop.DBus");

  struct Case {
    const char* asked;
    const char* replyType;
    std::pair<GQuark, int> failure;
  };
  // The first case fails on the bus, which knows no such name. The second gets a good reply of
  // type (s) where (u) was asked for, so the failure arises on this side and carries a GIO code
  // instead of a D-Bus one.
  const Case cases[] = {
      {"org.gloamer.Nobody", "(s)", {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER}},
      {"org.freedesktop.DBus", "(u)", {G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf(dbusCall(connection.get(), kGetNameOwner, g_variant_new("(s)", c.asked),
                                 G_VARIANT_TYPE(c.replyType), nullptr)),
              c.failure)
        << c.asked << " " << c.replyType;
  }

  // The reply's own words travel with the error: its name and message, and
  // the type that came against the one expected.
  try {
    runTask(dbusCall(
        connection.get(),
        {kGetNameOwner.busName, kGetNameOwner.path, kGetNameOwner.interface, "NoSuchMethod"},
        nullptr, nullptr, nullptr));
    // Without this line a call that wrongly succeeded would skip the catch block and its checks,
    // and the test would pass.
    ADD_FAILURE() << "an error reply was taken for a reply";
  } catch (const DBusErrorReply& e) {
    EXPECT_EQ(e.name(), "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_NE(e.replyMessage().find("NoSuchMethod"), std::string::npos) << e.replyMessage();
    EXPECT_TRUE(e.matches(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) << e.what();
  }
  try {
    runTask(dbusCall(connection.get(), kGetNameOwner, g_variant_new("(s)", "org.freedesktop.DBus"),
                     G_VARIANT_TYPE("(u)"), nullptr));
    ADD_FAILURE() << "a reply of another type was taken";
  } catch (const DBusReplyTypeError& e) {
    // GetNameOwner answers with one string, hence (s), while the caller asked for an unsigned
    // integer, (u).
    EXPECT_EQ(e.replyType(), "(s)");
    EXPECT_EQ(e.expectedType(), "(u)");
  }

  // An error reply is a reply like any other here.
  const GObjectPtr<GDBusMessage> request(g_dbus_message_new_method_call(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NoSuchMethod"));
  // Unlike dbusCall, which throws on an error reply, this returns the message itself, so the
  // caller has to look at its type. The -1 asks GDBus for its default timeout.
  const GObjectPtr<GDBusMessage> reply =
      runTask(dbusSendWithReply(connection.get(), request.get(), -1, nullptr));
  EXPECT_EQ(g_dbus_message_get_message_type(reply.get()), G_DBUS_MESSAGE_TYPE_ERROR);
  EXPECT_STREQ(g_dbus_message_get_error_name(reply.get()),
               "org.freedesktop.DBus.Error.UnknownMethod");
}

TEST(GioCalls, BusGetGivesTheSharedConnection) {
  // GIO keeps one shared connection per bus type while someone holds it. Holding shared through
  // the comparison makes pointer equality meaningful.
  const GObjectPtr<GDBusConnection> shared(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(shared) << "run the tests through scripts/test-env";
  EXPECT_EQ(runTask(busGet(G_BUS_TYPE_SESSION, nullptr)).get(), shared.get());
}

TEST(GioCalls, FilesAndStreams) {
  const ScratchDir scratch;
  const GObjectPtr<GFile> made(g_file_new_for_path((scratch / "made").c_str()));
  runTask(makeDirectory(made.get(), nullptr));
  EXPECT_TRUE(g_file_test((scratch / "made").c_str(), G_FILE_TEST_IS_DIR));
  // The parent directory "none" is never made, so operations on this path end in NOT_FOUND.
  const GObjectPtr<GFile> orphan(g_file_new_for_path((scratch / "none/below").c_str()));
  // The directory was made a few lines above, so a second attempt must report EXISTS.
  EXPECT_EQ(failureOf(makeDirectory(made.get(), nullptr)),
            std::make_pair(G_IO_ERROR, int{G_IO_ERROR_EXISTS}));
  EXPECT_EQ(failureOf(makeDirectory(orphan.get(), nullptr)),
            std::make_pair(G_IO_ERROR, int{G_IO_ERROR_NOT_FOUND}));

  // The target does not exist. The query below can succeed only because it does not follow the
  // link and reads the link's own text.
  ASSERT_EQ(symlink("elsewhere/program.bin", (scratch / "link").c_str()), 0);
  const GObjectPtr<GFile> link(g_file_new_for_path((scratch / "link").c_str()));
  const GObjectPtr<GFileInfo> info =
      runTask(queryInfo(link.get(), G_FILE_ATTRIBUTE_STANDARD_SYMLINK_TARGET,
                        G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr));
  EXPECT_STREQ(g_file_info_get_symlink_target(info.get()), "elsewhere/program.bin");
  EXPECT_EQ(failureOf(queryInfo(orphan.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                G_FILE_QUERY_INFO_NONE, nullptr)),
            std::make_pair(G_IO_ERROR, int{G_IO_ERROR_NOT_FOUND}));

  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data("sunset", 6, nullptr));
  std::string read;
  char chunk[4];
  // A chunk smaller than the text forces several reads: "suns" (4 bytes), "et" (2 bytes), then 0,
  // which marks the end and stops the loop. The chunk is not null-terminated, so append needs the
  // count.
  while (const size_t got = runTask(readSome(stream.get(), chunk, sizeof chunk, nullptr))) {
    read.append(chunk, got);
  }
  EXPECT_EQ(read, "sunset");
}

// The work runs on another thread; its failure comes back as it was thrown,
// and a caller that went away meanwhile still waits for the work to end, so
// what the work writes into is never freed under it.
TEST(GioCalls, RunInWorkerRunsOffTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  // Starts out equal to caller, so the check below also fails if the work never runs.
  std::thread::id worker = caller;
  runTask(runInWorker([&] { worker = std::this_thread::get_id(); }, nullptr));
  EXPECT_NE(worker, caller);

  EXPECT_THROW(runTask(runInWorker([] { throw std::range_error("too far"); }, nullptr)),
               std::range_error);

  std::atomic<bool> written = false;
  auto* owner = new Lifetime();
  // The lambda captures nothing and takes its inputs as parameters. Parameters are copied into the
  // coroutine frame, whereas captures would stay in this temporary closure, which is gone before
  // the task resumes.
  Task<> task = [](std::atomic<bool>* flag, GCancellable* c) -> Task<> {
    // Lives in the coroutine frame and is written by the worker after its 50 ms sleep. If the
    // coroutine ended as soon as it was cancelled, that write would land in a freed frame.
    bool mine = false;
    std::function<void()> work = [&mine, flag] {
      g_usleep(50000);
      mine = true;
      *flag = true;
    };
    co_await runInWorker(std::move(work), c);
  }(&written, owner->cancellable());
  // Cancels while the work is most likely still asleep, since the task was started just before.
  delete owner;
  EXPECT_THROW(runTask(std::move(task)), Cancelled);
  // Already true when runTask returns, which shows that Cancelled was delivered after the work had
  // ended and not in the middle of it.
  EXPECT_TRUE(written);
}

// Each wrapper ends in Cancelled when its cancellable is cancelled before it
// starts or while it waits, here by an owner going away while the call is
// under way (the wrapper holds the cancellable on); and none resumes inside
// the call that starts it, even where the work itself is done at once.
TEST(GioCalls, CancelledCallsEndInCancelled) {
  const PrivateBus bus;
  const ScratchDir scratch;
  const GObjectPtr<GDBusConnection> connection = runTask(busConnect(bus.address(), nullptr));
  const GObjectPtr<GFile> dir(g_file_new_for_path((scratch / "dir").c_str()));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data("x", 1, nullptr));
  char byte = 0;
  // The closures are kept in this vector, which outlives the tasks made from them. A coroutine
  // lambda reaches its captures through the closure object, so that object must exist until the
  // coroutine has finished.
  const std::vector<std::pair<const char*, std::function<Task<>(GCancellable*)>>> calls = {
      {"busConnect", [&](GCancellable* c) -> Task<> { co_await busConnect(bus.address(), c); }},
      {"dbusCall",
       [&](GCancellable* c) -> Task<> {
         co_await dbusCall(connection.get(), kGetNameOwner,
                           g_variant_new("(s)", "org.freedesktop.DBus"), nullptr, c);
       }},
      {"makeDirectory", [&](GCancellable* c) -> Task<> { co_await makeDirectory(dir.get(), c); }},
      {"queryInfo",
       [&](GCancellable* c) -> Task<> {
         co_await queryInfo(dir.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE, c);
       }},
      {"readSome",
       [&](GCancellable* c) -> Task<> { co_await readSome(stream.get(), &byte, 1, c); }},
      {"runInWorker", [&](GCancellable* c) -> Task<> { co_await runInWorker([] {}, c); }},
  };
  for (const auto& [name, call] : calls) {
    const GObjectPtr<GCancellable> cancelled(g_cancellable_new());
    g_cancellable_cancel(cancelled.get());
    // The cancellable is already cancelled when the call is made, so no wrapper may return a
    // result, however quickly its operation could end.
    EXPECT_THROW(runTask(call(cancelled.get())), Cancelled) << name << ", cancelled before";

    auto* owner = new Lifetime();
    Task<> task = call(owner->cancellable());
    // No loop turn has happened since the call, so a finished task here would mean that the
    // wrapper resumed its caller from inside its own start. The empty work given to runInWorker is
    // the sharpest case.
    EXPECT_FALSE(task.done()) << name;
    delete owner;
    EXPECT_THROW(runTask(std::move(task)), Cancelled) << name << ", owner gone";
  }
}

}  // namespace
}  // namespace gloamer
