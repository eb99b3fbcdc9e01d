#include "app/alarm/notification_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "app/async/gio_calls.h"
#include "app/shell/short_name.h"
#include "tests/support/notification_bus.h"
#include "tests/support/scratch.h"

namespace gloamer {
namespace {

using testing::Dunst;
using testing::NotifyMonitor;
using testing::PrivateBus;
using testing::pumpUntil;
using testing::runToEnd;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::StandInServer;

namespace fs = std::filesystem;

// The literal 1001 in recordFileOf and in the damaged file below has to stay equal to this number.
constexpr int64_t kNumber = 1001;
// Title and body are repeated word for word in the expected message texts below, so a change here
// needs one there.
const char* const kTitle = "Sunset in 30 min";
const char* const kBody = "The sun sets at 18:40. Time to get ready!";

// Owns a fresh directory and deletes the whole tree at the end. Copying is ruled out because a
// copy's destructor would delete the directory under the other. GLib creates it with mode 0700, so
// it passes the client's ownership and permission checks until a test loosens it.
class RuntimeDir {
 public:
  RuntimeDir() {
    g_autofree gchar* dir = g_dir_make_tmp("gloamer-runtime-XXXXXX", nullptr);
    path_ = dir;
  }
  ~RuntimeDir() { fs::remove_all(path_); }
  RuntimeDir(const RuntimeDir&) = delete;
  RuntimeDir& operator=(const RuntimeDir&) = delete;
  const std::string& path() const { return path_; }
  // Spelled out here instead of asked from the client, so that a change of the client's path shows
  // up as a failure.
  std::string recordFile() const { return path_ + "/" GLOAMER_APP_ID "/notification-records.json"; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty string, so a comparison with "[]" also proves that
// the file is there.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// TRUE asks for type annotations, which is why the expected texts say uint32 0 and byte 0x02. The
// closing timeout stays a plain 0, because int32 is the default type of a number.
std::string printed(GVariant* value) {
  g_autofree gchar* text = g_variant_print(value, TRUE);
  return text;
}

// Argument 1 of a Notify call is the id of the notification to replace; 0 asks for a new one.
uint32_t replacesIdOf(GVariant* arguments) {
  guint32 id = 0;
  g_variant_get_child(arguments, 1, "u", &id);
  return id;
}

// The order is that of the Setup fields: the reader of the short name, the runtime directory, the
// bus address. The answer limit keeps its default.
NotificationClient::Setup setupFor(const PrivateBus& bus, const RuntimeDir& runtime) {
  return {&readShortName, runtime.path(), bus.address()};
}

NotificationClient::Setup withoutVersionRecord(const PrivateBus& bus, const RuntimeDir& runtime) {
  return {[]() -> std::string { throw std::runtime_error("no version record"); }, runtime.path(),
          bus.address()};
}

// The late answer of a request that timed out, once it is done; rethrows
// what the request came to.
void lateAnswerOf(const NotificationTimedOut& timedOut) {
  const SharedTask late = timedOut.lateAnswer();
  // A failed ASSERT leaves only this helper, not the calling test.
  ASSERT_TRUE(pumpUntil([&] { return late.done(); }));
  // The task goes in as a parameter, so the coroutine holds it itself and needs no capture.
  runToEnd([](SharedTask done) -> Task<> { co_await done; }(late));
}

// A client on a private bus whose stand-in server answers with server ids.
struct StandInClient {
  // The order of the members matters: server and client are built from the bus, and the client
  // from the runtime directory too. Destruction runs backwards, so the client goes first and the
  // bus last.
  PrivateBus bus;
  StandInServer server{bus, StandInServer::Reply::ServerId};
  RuntimeDir runtime;
  NotificationClient client{setupFor(bus, runtime)};
};

TEST(NotificationClient, ReplacesInPlaceUntilTheServerClosesIt) {
  PrivateBus bus;
  Dunst dunst(bus);
  NotifyMonitor monitor(bus);
  RuntimeDir runtime;
  NotificationClient client(setupFor(bus, runtime));
  EXPECT_TRUE(runToEnd(client.initialize()));
  // A second call on a connected client has to succeed as well.
  EXPECT_TRUE(runToEnd(client.initialize()));
  EXPECT_EQ(client.shortName(), "gloamer");

  runToEnd(client.show(kNumber, kTitle, kBody));
  const auto first = client.serverIdOf(kNumber);
  // The id is dereferenced from here on, so the test ends if the show stored none.
  ASSERT_TRUE(first);
  auto calls = monitor.waitForCalls(1);
  ASSERT_EQ(calls.size(), 1U);
  // Exactly what the server receives: the eight arguments, the hints and their order.
  EXPECT_EQ(printed(g_dbus_message_get_body(calls[0].get())),
            "('gloamer', uint32 0, '', 'Sunset in 30 min', "
            "'The sun sets at 18:40. Time to get ready!', ['default', 'Gloamer'], "
            "{'urgency': <byte 0x02>, 'resident': <true>}, 0)");
  // No flags means that the sender expects a reply, which it needs to learn the server id.
  EXPECT_EQ(g_dbus_message_get_flags(calls[0].get()), G_DBUS_MESSAGE_FLAGS_NONE);
  EXPECT_NE(readFile(client.recordFilePath()).find("\"server_id\":" + std::to_string(*first)),
            std::string::npos);

  // The new title tells the second request from the first in dunst's log.
  runToEnd(client.show(kNumber, "Sunset in 45 min", kBody));
  calls = monitor.waitForCalls(2);
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(replacesIdOf(g_dbus_message_get_body(calls[1].get())), *first);
  EXPECT_EQ(client.serverIdOf(kNumber), first) << "replaced in place";
  const std::string log = dunst.log();
  EXPECT_NE(log.find("summary: 'Sunset in 45 min'"), std::string::npos) << log;
  EXPECT_NE(log.find("urgency: CRITICAL"), std::string::npos);
  EXPECT_NE(log.find("timeout: 0"), std::string::npos);

  // The closing reaches the client as a signal, so the record disappears only once the main loop
  // has handled it; hence the pumping before the file is read.
  dunst.dunstctl({"close"});
  ASSERT_TRUE(pumpUntil([&] { return !client.serverIdOf(kNumber); }));
  // The file is rewritten as an empty list, not removed.
  EXPECT_EQ(readFile(client.recordFilePath()), "[]");

  runToEnd(client.show(kNumber, kTitle, kBody));
  calls = monitor.waitForCalls(3);
  ASSERT_EQ(calls.size(), 3U);
  // With the record gone the request carries 0 again, and dunst gives out a new id.
  EXPECT_EQ(replacesIdOf(g_dbus_message_get_body(calls[2].get())), 0U);
  ASSERT_TRUE(client.serverIdOf(kNumber));
  EXPECT_NE(*client.serverIdOf(kNumber), *first);
}

// Everything else of the call stays: name, replacement, action, timeout.
TEST(NotificationClient, ANonResidentCallCarriesTheUrgencyAlone) {
  PrivateBus bus;
  Dunst dunst(bus);
  NotifyMonitor monitor(bus);
  RuntimeDir runtime;
  NotificationClient client(setupFor(bus, runtime));
  runToEnd(client.initialize());
  runToEnd(client.show(kNumber, kTitle, kBody));
  const uint32_t first = client.serverIdOf(kNumber).value();
  // The last argument turns residency off. Left out, as in the call before, it puts the resident
  // hint into the message.
  runToEnd(client.show(kNumber, kTitle, kBody, false));
  const auto calls = monitor.waitForCalls(2);
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(printed(g_dbus_message_get_body(calls[1].get())),
            "('gloamer', uint32 " + std::to_string(first) +
                ", '', 'Sunset in 30 min', "
                "'The sun sets at 18:40. Time to get ready!', ['default', 'Gloamer'], "
                "{'urgency': <byte 0x02>}, 0)");
  EXPECT_EQ(client.serverIdOf(kNumber), first) << "replaced in place";
}

TEST(NotificationClient, RecordsOutliveARestartWithinTheSession) {
  PrivateBus bus;
  Dunst dunst(bus);
  NotifyMonitor monitor(bus);
  RuntimeDir runtime;
  uint32_t shown = 0;
  {
    // The inner scope ends the first client before the second starts, while bus and server live
    // on. The id can pass from one to the other only through the runtime directory.
    NotificationClient before(setupFor(bus, runtime));
    runToEnd(before.initialize());
    runToEnd(before.show(kNumber, kTitle, kBody));
    shown = before.serverIdOf(kNumber).value();
  }
  NotificationClient after(setupFor(bus, runtime));
  runToEnd(after.initialize());
  // Checked before any show, so the id must come from what initialize read.
  EXPECT_EQ(after.serverIdOf(kNumber), shown);
  runToEnd(after.show(kNumber, kTitle, kBody));
  const auto calls = monitor.waitForCalls(2);
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(replacesIdOf(g_dbus_message_get_body(calls[1].get())), shown);
}

TEST(NotificationClient, WithoutAVersionRecordTheNameIsEmptyAndRecordsStayInMemory) {
  PrivateBus bus;
  Dunst dunst(bus);
  NotifyMonitor monitor(bus);
  RuntimeDir runtime;
  // The name reader throws here. Initialising must survive that, with an empty name and no record
  // file.
  NotificationClient client(withoutVersionRecord(bus, runtime));
  runToEnd(client.initialize());
  EXPECT_EQ(client.shortName(), "");
  EXPECT_EQ(client.recordFilePath(), "");
  runToEnd(client.show(kNumber, kTitle, kBody));
  runToEnd(client.show(kNumber, kTitle, kBody));
  const auto calls = monitor.waitForCalls(2);
  ASSERT_EQ(calls.size(), 2U);
  GVariant* second = g_dbus_message_get_body(calls[1].get());
  g_autoptr(GVariant) appName = g_variant_get_child_value(second, 0);
  EXPECT_STREQ(g_variant_get_string(appName, nullptr), "");
  // The second request still replaces the first, which shows that the id was kept in memory.
  EXPECT_EQ(replacesIdOf(second), client.serverIdOf(kNumber).value());
  // Not even the app's folder may be created.
  EXPECT_TRUE(fs::is_empty(runtime.path()));
}

// A server stopped over the alert (as one of a suspended session is) answers
// after the client's limit: the show fails, but the answer still counts, so
// the next alert replaces that notification instead of adding a second.
TEST(NotificationClient, AnAnswerPastTheLimitIsRecordedAndReplacedNextTime) {
  PrivateBus bus;
  Dunst dunst(bus);
  NotifyMonitor monitor(bus);
  RuntimeDir runtime;
  NotificationClient::Setup setup = setupFor(bus, runtime);
  // A short limit lets the show time out quickly while the server is stopped.
  setup.answerLimitMs = 300;
  NotificationClient client(std::move(setup));
  runToEnd(client.initialize());

  dunst.pause();
  Task<> showing = client.show(kNumber, kTitle, kBody);
  try {
    runToEnd(std::move(showing));
    ADD_FAILURE() << "answered while the server was stopped";
  } catch (const NotificationTimedOut& e) {
    // While the server is stopped the answer is still open and nothing is recorded. Resuming has
    // to come before waiting for the answer, or there would be none to wait for.
    EXPECT_FALSE(e.lateAnswer().done());
    EXPECT_FALSE(client.serverIdOf(kNumber));
    dunst.resume();
    lateAnswerOf(e);
  }
  // The show itself failed, so this id can come only from the late answer.
  const auto shown = client.serverIdOf(kNumber);
  ASSERT_TRUE(shown);
  EXPECT_NE(readFile(client.recordFilePath()).find("\"server_id\":" + std::to_string(*shown)),
            std::string::npos);

  // The running server, too, may answer past so short a limit under load.
  try {
    runToEnd(client.show(kNumber, "Sunset in 45 min", kBody));
  } catch (const NotificationTimedOut& e) {
    lateAnswerOf(e);
  }
  const auto calls = monitor.waitForCalls(2);
  ASSERT_EQ(calls.size(), 2U);
  // Holds whether the second show was answered in time or late: the id to replace is fixed when
  // the request is sent.
  EXPECT_EQ(replacesIdOf(g_dbus_message_get_body(calls[1].get())), *shown);
  EXPECT_EQ(client.serverIdOf(kNumber), shown);
  const std::string log = dunst.log();
  EXPECT_NE(log.find("summary: 'Sunset in 45 min'"), std::string::npos) << log;
}

// No answer ever: the show fails at the limit, and when the server goes
// without answering, nothing is stored.
TEST(NotificationClient, AnAnswerThatNeverComesStoresNothing) {
  PrivateBus bus;
  // Held by pointer so that the test can take the server off the bus while the request is still
  // open.
  auto server = std::make_unique<StandInServer>(bus, StandInServer::Reply::Silent);
  RuntimeDir runtime;
  NotificationClient::Setup setup = setupFor(bus, runtime);
  setup.answerLimitMs = 300;
  NotificationClient client(std::move(setup));
  runToEnd(client.initialize());
  try {
    runToEnd(client.show(kNumber, kTitle, kBody));
    ADD_FAILURE() << "answered by a silent server";
  } catch (const NotificationTimedOut& e) {
    // When the server leaves the bus, the open call ends with an error reply. That completes the
    // late answer, which then rethrows the error.
    server.reset();
    EXPECT_THROW(lateAnswerOf(e), DBusErrorReply);
  }
  EXPECT_FALSE(client.serverIdOf(kNumber));
  EXPECT_FALSE(fs::exists(runtime.recordFile()));
}

TEST(NotificationClient, TheBodyCannotCarryMarkup) {
  StandInClient f;
  // The names bind to the members in the order of their declaration, and as references, so the
  // fixture keeps ownership.
  auto& [bus, server, runtime, client] = f;
  runToEnd(client.initialize());
  runToEnd(
      client.show(kNumber, kTitle, "The sun sets at <b>18:40</b> & later. Time to get ready!"));
  ASSERT_EQ(server.calls().size(), 1U);
  // Argument 4 of the call is the body. The three characters with a meaning in markup must arrive
  // as entities, so the server shows them as text.
  g_autoptr(GVariant) body = g_variant_get_child_value(server.calls()[0], 4);
  EXPECT_STREQ(g_variant_get_string(body, nullptr),
               "The sun sets at &lt;b&gt;18:40&lt;/b&gt; &amp; later. Time to get ready!");
}

TEST(NotificationClient, AFailedRequestStoresNothing) {
  struct Case {
    const char* what;
    std::optional<StandInServer::Reply> reply;  // none: no server on the bus
  };
  for (const Case& c :
       {Case{"a reply that is no server id", StandInServer::Reply::WrongType},
        Case{"an error reply", StandInServer::Reply::Error}, Case{"no server", std::nullopt}}) {
    SCOPED_TRACE(c.what);
    PrivateBus bus;
    // Filled only when the case names a reply; left empty, nobody on the bus answers the request.
    std::optional<StandInServer> server;
    if (c.reply) {
      server.emplace(bus, *c.reply);
    }
    RuntimeDir runtime;
    NotificationClient client(setupFor(bus, runtime));
    runToEnd(client.initialize());
    EXPECT_ANY_THROW(runToEnd(client.show(kNumber, kTitle, kBody)));
    EXPECT_FALSE(client.serverIdOf(kNumber));
    // A failed request must not create the file at all, not even with an empty list.
    EXPECT_FALSE(fs::exists(runtime.recordFile()));
  }
}

// A client that goes while its connection and its request are under way:
// both end as cancelled, and neither touches the freed client.
TEST(NotificationClient, AClientDestroyedMidRequestEndsItAsCancelled) {
  PrivateBus bus;
  StandInServer server(bus, StandInServer::Reply::ServerId);
  RuntimeDir runtime;
  auto client = std::make_unique<NotificationClient>(setupFor(bus, runtime));
  // The task is held outside the client, so it can still be run to its end after the client is
  // gone.
  Task<bool> connecting = client->initialize();
  client.reset();
  EXPECT_THROW(runToEnd(std::move(connecting)), Cancelled);

  // The second round connects fully first, so that the cancelling hits the request and not the
  // connection.
  client = std::make_unique<NotificationClient>(setupFor(bus, runtime));
  ASSERT_TRUE(runToEnd(client->initialize()));
  Task<> showing = client->show(kNumber, kTitle, kBody);
  client.reset();
  EXPECT_THROW(runToEnd(std::move(showing)), Cancelled);
  EXPECT_FALSE(fs::exists(runtime.recordFile()));
}

TEST(NotificationClient, WithoutABusOrBeforeInitialisingShowFailsQuietly) {
  RuntimeDir runtime;
  // No bus listens at this address. Initialising still reports true, so its result does not say
  // that a connection exists; each show has to fail by itself, before and after it.
  NotificationClient client({&readShortName, runtime.path(), "unix:path=/nonexistent/bus"});
  EXPECT_ANY_THROW(runToEnd(client.show(kNumber, kTitle, kBody)));
  EXPECT_TRUE(runToEnd(client.initialize()));
  EXPECT_ANY_THROW(runToEnd(client.show(kNumber, kTitle, kBody)));
}

TEST(NotificationClient, OnlyAClosedSignalOfItsOwnIdRemovesARecord) {
  StandInClient f;
  auto& [bus, server, runtime, client] = f;
  runToEnd(client.initialize());
  runToEnd(client.show(kNumber, kTitle, kBody));
  // The second number serves as a marker: its closing, sent last, shows when the signals before it
  // have been handled.
  runToEnd(client.show(2002, kTitle, kBody));
  const uint32_t ours = client.serverIdOf(kNumber).value();
  const uint32_t other = client.serverIdOf(2002).value();

  // Four signals that must leave our record alone: another signal carrying our id, a closing with
  // our id but no reason, one with strings in place of numbers, and one for an id the client never
  // got.
  server.emit("ActionInvoked", g_variant_new("(us)", ours, "default"));
  server.emit("NotificationClosed", g_variant_new("(u)", ours));
  server.emit("NotificationClosed", g_variant_new("(ss)", "7", "2"));
  server.emit("NotificationClosed", g_variant_new("(uu)", 4242U, 2U));
  // Signals arrive in order: once this one is handled, so are those before it.
  server.emit("NotificationClosed", g_variant_new("(uu)", other, 2U));
  ASSERT_TRUE(pumpUntil([&] { return !client.serverIdOf(2002); }));
  EXPECT_EQ(client.serverIdOf(kNumber), ours);

  // This one uses reason 1 where the marker used 2; the record goes in both cases.
  server.emit("NotificationClosed", g_variant_new("(uu)", ours, 1U));
  ASSERT_TRUE(pumpUntil([&] { return !client.serverIdOf(kNumber); }));
  // Both records are gone by now, so the list is empty.
  EXPECT_EQ(readFile(runtime.recordFile()), "[]");
  runToEnd(client.show(kNumber, kTitle, kBody));
  EXPECT_EQ(replacesIdOf(server.calls().back()), 0U);
}

// A record of notification 1001 under server id 7, padded to size bytes.
std::string recordFileOf(size_t size) {
  const std::string head = R"([{"number":1001,"server_id":7,"payload":")";
  return head + std::string(size - head.size() - 3, 'x') + "\"}]";
}

// Whatever stands at the record file's place, the client starts at once
// with one line on the error output, and without the records it cannot use.
TEST(NotificationClient, AnUnusableRecordFileLeavesRecordsInMemory) {
  struct Case {
    const char* what;
    // Puts something at the file's path before the client starts. The app's folder does not exist
    // yet, so each case creates it.
    std::function<void(const std::string& file)> spoil;
    const char* diagnosis;  // nullptr: the records are read
    // What must still stand at the file's place after the client's writes.
    std::function<void(const std::string& file)> stands = [](const std::string&) {};
  };
  const auto written = [](size_t size) {
    // The size is captured by value, because the returned function runs long after written has
    // returned.
    return [size](const std::string& file) {
      fs::create_directories(fs::path(file).parent_path());
      // The temporary stream is flushed and closed at the end of this statement, before the client
      // reads.
      std::ofstream(file) << recordFileOf(size);
    };
  };
  const Case cases[] = {
      {"a directory where the file should be",
       [](const std::string& file) { fs::create_directories(file); }, "is not a regular file"},
      {"a damaged file",
       [](const std::string& file) {
         fs::create_directories(fs::path(file).parent_path());
         // The JSON breaks off after a key, so it cannot be parsed.
         std::ofstream(file) << "[{\"number\":1001,\"server_id\":";
       },
       "is damaged"},
      // Opening it for reading waited for a writer for good.
      {"a FIFO",
       [](const std::string& file) {
         fs::create_directories(fs::path(file).parent_path());
         ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
       },
       "is not a regular file"},
      // Read whole, it asked for gigabytes; written through, the device
      // itself was replaced. A zero device of the test's own, where it may
      // make one.
      {"a link to a zero device",
       [](const std::string& file) {
         fs::create_directories(fs::path(file).parent_path());
         // Two levels above the file is the runtime directory itself, so the device is deleted
         // with it.
         const std::string zero = fs::path(file).parent_path().parent_path() / "zero";
         // Making a device node takes privileges. Without them the link points to the system's own
         // zero device.
         const bool own = ::mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
         fs::create_symlink(own ? zero : "/dev/zero", file);
       },
       "is not a regular file",
       [](const std::string& file) {
         // The first check looks at the link itself, the second follows it: neither the link nor
         // its target may have been replaced by a regular file.
         EXPECT_TRUE(fs::is_symlink(file));
         EXPECT_TRUE(fs::is_character_file(file));
       }},
      {"one byte over 64 KiB", written((64 << 10) + 1), "is larger than 64 KiB"},
      {"64 KiB", written(64 << 10), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInClient f;
    auto& [bus, server, runtime, client] = f;
    // Has to run before initialize, which reads the file and reports what is wrong with it.
    c.spoil(runtime.recordFile());
    ::testing::internal::CaptureStderr();
    runToEnd(client.initialize());
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.diagnosis == nullptr) {
      // The id 7 exists only in the prepared file, so finding it proves that a file of exactly 64
      // KiB is read.
      EXPECT_EQ(client.serverIdOf(kNumber), 7U);
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_FALSE(client.serverIdOf(kNumber));
    EXPECT_NE(err.find(c.diagnosis), std::string::npos) << err;
    // Counting line ends makes sure that the problem is reported once and on a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Two shows in a row: the second must carry the id of the first, although the file could not
    // be used.
    runToEnd(client.show(kNumber, kTitle, kBody));
    runToEnd(client.show(kNumber, kTitle, kBody));
    ASSERT_EQ(server.calls().size(), 2U);
    EXPECT_EQ(replacesIdOf(server.calls()[1]), client.serverIdOf(kNumber).value());
    // Checked only after both shows, when the client has had its chances to write.
    c.stands(runtime.recordFile());
  }
}

// Every record file below dir.
std::vector<std::string> recordFilesBelow(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename() == "notification-records.json") {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// Serves as user and group id alike. It has to differ from the user running the tests, or the
// folder would count as our own.
constexpr uid_t kOtherUser = 65534;

// Records in a folder another user could read, or put a file of theirs
// into, would be theirs to read or forge: the client keeps them in memory
// instead, with one line saying why, and shows its notifications all the
// same.
TEST(NotificationClient, ARuntimeDirectoryNotOursAloneKeepsTheRecordsInMemory) {
  const std::string app = "/" GLOAMER_APP_ID;
  struct Case {
    const char* what;
    // Spoils the runtime directory at root; gives the one the client takes.
    std::function<std::string(const std::string& root)> spoil;
    const char* diagnosis;  // nullptr: the records are on disk
    // Set for the cases that call chown; they are skipped unless the test runs as root.
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"open to all",
       [](const std::string& root) {
         fs::permissions(root, fs::perms(0777));
         return root;
       },
       "is writable by others"},
      {"writable by its group",
       [](const std::string& root) {
         fs::permissions(root, fs::perms(0770));
         return root;
       },
       "is writable by others"},
      {"of another user",
       [](const std::string& root) {
         // EXPECT and not ASSERT, because ASSERT returns without a value and this function gives
         // back a string.
         EXPECT_EQ(::chown(root.c_str(), kOtherUser, kOtherUser), 0);
         return root;
       },
       "belongs to another user", true},
      {"a link to a private directory",
       [](const std::string& root) {
         fs::create_directory(root + "/real");
         // The mode is set explicitly, since that of a new directory depends on the umask. With a
         // private target, the link alone is the reason for the refusal.
         fs::permissions(root + "/real", fs::perms(0700));
         fs::create_directory_symlink(root + "/real", root + "/link");
         return root + "/link";
       },
       "is not a directory"},
      {"a file",
       [](const std::string& root) {
         std::ofstream(root + "/file") << "";
         return root + "/file";
       },
       "is not a directory"},
      {"missing", [](const std::string& root) { return root + "/missing"; },
       "No such file or directory"},
      {"the app's folder a link to a private directory",
       [&](const std::string& root) {
         // Here the runtime directory is fine and the link sits one level lower, so the app's
         // folder needs the same checks as its parent.
         fs::create_directory(root + "/real");
         fs::permissions(root + "/real", fs::perms(0700));
         fs::create_directory_symlink(root + "/real", root + app);
         return root;
       },
       "is not a directory"},
      {"the app's folder open to all",
       [&](const std::string& root) {
         fs::create_directory(root + app);
         fs::permissions(root + app, fs::perms(0777));
         return root;
       },
       "is writable by others"},
      {"the app's folder of another user",
       [&](const std::string& root) {
         fs::create_directory(root + app);
         fs::permissions(root + app, fs::perms(0700));
         EXPECT_EQ(::chown((root + app).c_str(), kOtherUser, kOtherUser), 0);
         return root;
       },
       "belongs to another user", true},
      // Others may read and search it: what they find is our folder, closed.
      {"readable by all",
       [](const std::string& root) {
         // Only write access for others counts against the runtime directory; reading and
         // searching do not.
         fs::permissions(root, fs::perms(0755));
         return root;
       },
       nullptr},
      {"the app's folder there already",
       [&](const std::string& root) {
         fs::create_directory(root + app);
         fs::permissions(root + app, fs::perms(0700));
         return root;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) {
      continue;  // only root can give a directory away
    }
    PrivateBus bus;
    StandInServer server(bus, StandInServer::Reply::ServerId);
    RuntimeDir runtime;
    // Can differ from the runtime directory, as with the link, the plain file and the missing
    // folder.
    const std::string dir = c.spoil(runtime.path());
    NotificationClient client({&readShortName, dir, bus.address()});
    ::testing::internal::CaptureStderr();
    runToEnd(client.initialize());
    const std::string err = ::testing::internal::GetCapturedStderr();
    runToEnd(client.show(kNumber, kTitle, kBody));
    runToEnd(client.show(kNumber, kTitle, kBody));
    ASSERT_EQ(server.calls().size(), 2U);
    EXPECT_EQ(replacesIdOf(server.calls()[1]), client.serverIdOf(kNumber).value());
    if (c.diagnosis == nullptr) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(client.recordFilePath(), runtime.recordFile());
      EXPECT_TRUE(fs::exists(runtime.recordFile()));
      // The folder must be closed to others whether the client made it or found it there.
      EXPECT_EQ(fs::status(runtime.path() + app).permissions(), fs::perms(0700));
      continue;
    }
    EXPECT_EQ(client.recordFilePath(), "");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(err.rfind("gloamer: notifications: records are kept in memory only: ", 0), 0U) << err;
    EXPECT_NE(err.find(c.diagnosis), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Looks below the original root, which also holds the targets of the links.
    EXPECT_EQ(recordFilesBelow(runtime.path()), std::vector<std::string>{});
  }
}

TEST(NotificationClient, TheDefaultRuntimeDirectoryIsTheEnvironmentsNowAndNeverRelative) {
  PrivateBus bus;
  StandInServer server(bus, StandInServer::Reply::ServerId);
  // GLib keeps its first answer; the setup must not.
  (void)g_get_user_runtime_dir();
  const RuntimeDir runtime;
  // Set after GLib has fixed its own answer, so a setup that relied on GLib alone would give the
  // earlier directory.
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  EXPECT_EQ(NotificationClient::defaultSetup().runtimeDir, runtime.path());

  // A relative one is invalid and counts as unset: GLib's fallback serves.
  const std::string cache = g_get_user_cache_dir();
  ASSERT_TRUE(g_path_is_absolute(cache.c_str())) << cache;
  // The test moves into an empty directory, where anything created through a relative path would
  // show up; it is checked to be still empty at the end.
  const ScratchDir current;
  const fs::path before = fs::current_path();
  fs::current_path(current.path());
  for (const char* value : {"runtime", "./runtime", ".", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(value == nullptr ? "unset" : value);
    // A null value removes the variable, while the empty string sets it to nothing. Both must lead
    // to the fallback.
    env.set(value == nullptr ? std::nullopt : std::optional<std::string>(value));
    EXPECT_EQ(NotificationClient::defaultSetup().runtimeDir, cache);
  }
  env.set("runtime");
  // The cache directory is the user's real one. Remembering whether the app's folder was there
  // keeps the cleanup below from deleting something the test did not create.
  const bool appFolderWasThere = fs::exists(cache + "/" GLOAMER_APP_ID);
  {
    NotificationClient::Setup setup = NotificationClient::defaultSetup();
    // Only the bus is swapped for the private one; the runtime directory stays as the default
    // setup chose it.
    setup.busAddress = bus.address();
    NotificationClient client(std::move(setup));
    runToEnd(client.initialize());
    runToEnd(client.show(kNumber, kTitle, kBody));
    EXPECT_EQ(client.recordFilePath(), cache + "/" GLOAMER_APP_ID "/notification-records.json");
    EXPECT_TRUE(fs::exists(client.recordFilePath()));
  }
  EXPECT_TRUE(fs::is_empty(current.path()));
  // The working directory belongs to the whole process, so it is put back before the scratch
  // directory goes and other tests run.
  fs::current_path(before);
  if (!appFolderWasThere) {
    fs::remove_all(cache + "/" GLOAMER_APP_ID);
  }
}

}  // namespace
}  // namespace gloamer
