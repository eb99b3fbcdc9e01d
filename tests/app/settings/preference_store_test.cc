#include "app/settings/preference_store.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/text/number_text.h"
#include "tests/app/settings/settings_writer.h"
#include "tests/support/run_task.h"
#include "tests/support/scratch.h"

namespace gloamer {
namespace {

namespace fs = std::filesystem;
using testing::programName;
using testing::readWholeFile;
using testing::runTask;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::writeWholeFile;

class PreferenceStoreTest : public ::testing::Test {
 protected:
  ScratchDir data;
  ScopedEnv dataHome{"XDG_DATA_HOME", data.path().string()};
  fs::path dir = data.path() / programName();
  fs::path file = dir / PreferenceStore::kFileName;

  // A store of its own, opened, as a fresh process would have it.
  static std::unique_ptr<PreferenceStore> opened() {
    auto store = std::make_unique<PreferenceStore>();
    runTask(store->open());
    return store;
  }
  std::string content() const { return readWholeFile(file).value_or("<no file>"); }
};

bool isUnreadable(const PreferencesUnavailable& e) {
  return dynamic_cast<const PreferencesUnreadable*>(&e) != nullptr;
}

// The opening fails on the file, with a reason containing why, and again at
// the next try, since a failed opening is not remembered.
void expectOpeningFails(PreferenceStore& store, const char* why) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      runTask(store.open());
      ADD_FAILURE() << "opened";
    } catch (const PreferencesUnavailable& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
      EXPECT_TRUE(isUnreadable(e)) << e.what();
    }
    EXPECT_FALSE(store.isOpen());
  }
}

// What a typed read gives, as text: "-" absent, "!" a value of another kind.
template <typename Read>
std::string outcome(Read read) {
  try {
    const auto value = read();
    if (!value) {
      return "-";
    }
    using Value = std::decay_t<decltype(*value)>;
    if constexpr (std::is_same_v<Value, double>) {
      return writeNumber(*value);
    } else if constexpr (std::is_same_v<Value, std::string>) {
      return *value;
    } else {
      return std::to_string(*value);
    }
  } catch (const PreferenceKindError&) {
    return "!";
  }
}

TEST_F(PreferenceStoreTest, FilesOnDiskOpenReadAndTakeTheNextWrite) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    const char* openError;               // nullptr: opens
    const char* lat;
    const char* minutes;
    std::string afterWrite;  // after a write of alarm_enabled = true (when it opens)
  };
  const Case cases[] = {
      {"missing", std::nullopt, nullptr, "-", "-", R"({"gloamer.alarm_enabled":true})"},
      {"empty", "", nullptr, "-", "-", R"({"gloamer.alarm_enabled":true})"},
      {"array", R"([{"gloamer.lat":1.5}])", nullptr, "-", "-", R"({"gloamer.alarm_enabled":true})"},
      {"bare number", "42", nullptr, "-", "-", R"({"gloamer.alarm_enabled":true})"},
      {"invalid JSON", R"({"gloamer.lat":52.)", "not valid JSON", "", "", ""},
      {"invalid UTF-8", "{\"gloamer.sunset_time\":\"19\xff\"}", "not valid UTF-8", "", "", ""},
      {"text after the JSON", R"({"gloamer.lat":1.5} {})", "not valid JSON", "", "", ""},
      {"a number beyond the range, then text",
       R"({"gloamer.lat":1e400,"gloamer.minutes_before":45}x)", "not valid JSON", "", "", ""},
      // A null costs its own member only, and stays for the program to write.
      {"null with prefix", R"({"gloamer.lat":null,"gloamer.minutes_before":45})", nullptr, "!",
       "45", R"({"gloamer.lat":null,"gloamer.minutes_before":45,"gloamer.alarm_enabled":true})"},
      {"null without prefix", R"({"x":1,"other":null})", nullptr, "-", "-",
       R"({"x":1,"other":null,"gloamer.alarm_enabled":true})"},
      {"whole number under lat", R"({"gloamer.lat":52,"gloamer.minutes_before":45})", nullptr,
       "52.0", "45",
       R"({"gloamer.lat":52,"gloamer.minutes_before":45,"gloamer.alarm_enabled":true})"},
      {"text under minutes_before", R"({"gloamer.minutes_before":"45","gloamer.lat":1.5})", nullptr,
       "1.5", "!",
       R"({"gloamer.minutes_before":"45","gloamer.lat":1.5,"gloamer.alarm_enabled":true})"},
      // Copying a value this deep overflowed the stack when the next member
      // came, or at the first write that appended one.
      {"100,000 levels between ours",
       R"({"gloamer.lat":52.5,"deep":)" + std::string(100000, '[') + std::string(100000, ']') +
           R"(,"gloamer.lng":13.4})",
       "nests deeper than", "", "", ""},
      {"100,000 levels last",
       R"({"gloamer.lat":52.5,"deep":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "nests deeper than", "", "", ""},
      {"the deepest member read, between ours",
       R"({"gloamer.lat":52.5,"deep":)" + std::string(kMaxSettingsDepth - 1, '[') +
           std::string(kMaxSettingsDepth - 1, ']') + R"(,"gloamer.lng":13.4})",
       nullptr, "52.5", "-",
       R"({"gloamer.lat":52.5,"deep":)" + std::string(kMaxSettingsDepth - 1, '[') +
           std::string(kMaxSettingsDepth - 1, ']') +
           R"(,"gloamer.lng":13.4,"gloamer.alarm_enabled":true})"},
      {"unknown members around ours",
       R"( {"first": {"k": [1, "\u00e9", null]}, "gloamer.alarm_enabled": false, "gloamer.lat": -0.0, "last": 1E2} )",
       nullptr, "-0.0", "-",
       R"({"first":{"k":[1,"\u00e9",null]},"gloamer.alarm_enabled":true,"gloamer.lat":-0.0,"last":1E2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    if (c.content) {
      writeWholeFile(file, *c.content);
    }
    PreferenceStore store;
    if (c.openError != nullptr) {
      expectOpeningFails(store, c.openError);
      EXPECT_EQ(content(), *c.content);
      continue;
    }
    runTask(store.open());
    EXPECT_EQ(outcome([&] { return store.getDouble("lat"); }), c.lat);
    EXPECT_EQ(outcome([&] { return store.getInt("minutes_before"); }), c.minutes);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(fs::exists(file), c.content.has_value());
    EXPECT_TRUE(runTask(store.setBool("alarm_enabled", true)));
    EXPECT_EQ(content(), c.afterWrite);
  }
}

const char* const kFive[] = {"lat", "lng", "sunset_time", "alarm_enabled", "minutes_before"};

// The five settings' file as another program or a person may leave it, with
// the value of the one named key replaced.
std::string fiveMembers(const std::string& key = "", const std::string& value = "") {
  const std::string standard[] = {"52.5", "13.4", R"("19:30")", "true", "30"};
  std::string text = "{";
  for (size_t i = 0; i < std::size(kFive); ++i) {
    text += (i > 0 ? ",\"" : "\"") + (PreferenceStore::kPrefix + std::string(kFive[i])) +
            "\":" + (kFive[i] == key ? value : standard[i]);
  }
  return text;  // still open, for members to follow
}

// Each of the five, as a typed read of the store gives it.
std::vector<std::string> readFive(const PreferenceStore& store) {
  return {outcome([&] { return store.getDouble("lat"); }),
          outcome([&] { return store.getDouble("lng"); }),
          outcome([&] { return store.getString("sunset_time"); }),
          outcome([&] { return store.getBool("alarm_enabled"); }),
          outcome([&] { return store.getInt("minutes_before"); })};
}

TEST_F(PreferenceStoreTest, AMemberOutOfRangeOrNullCostsOnlyItself) {
  const std::vector<std::string> standard = {"52.5", "13.4", "19:30", "1", "30"};
  struct Case {
    std::string content;
    int spoilt;       // the member that no typed read takes; -1: none
    const char* why;  // what its refusal says
  };
  std::vector<Case> cases;
  for (int i = 0; i < 5; ++i) {
    for (const char* bad : {"1e400", "-1e400", "null"}) {
      cases.push_back(
          {fiveMembers(kFive[i], bad) + "}", i,
           std::string_view(bad) == "null" ? "holds null" : "holds a number beyond the range"});
    }
  }
  cases.push_back({R"({"theirs":[1e400,{"x":-1e400}],)" + fiveMembers().substr(1) + "}", -1, ""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    fs::remove_all(dir);
    writeWholeFile(file, c.content);
    std::vector<std::string> expected = standard;
    if (c.spoilt >= 0) {
      expected[static_cast<size_t>(c.spoilt)] = "!";
    }
    // The member is written back as it was, and reads the same in the next run.
    std::string written = c.content;
    for (int run = 0; run < 2; ++run) {
      auto store = opened();
      EXPECT_EQ(readFive(*store), expected);
      if (c.spoilt >= 0) {
        try {
          (void)store->getDouble(kFive[c.spoilt]);
        } catch (const PreferenceKindError& e) {
          EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
      }
      EXPECT_TRUE(runTask(store->setInt("other" + std::to_string(run), 1)));
      written.insert(written.size() - 1, ",\"gloamer.other" + std::to_string(run) + "\":1");
      EXPECT_EQ(content(), written);
    }
  }
  // Written by the program, the member is taken again.
  writeWholeFile(file, fiveMembers("lat", "1e400") + "}");
  auto store = opened();
  EXPECT_TRUE(runTask(store->setDouble("lat", 1.5)));
  EXPECT_EQ(store->getDouble("lat"), 1.5);
  EXPECT_EQ(readFive(*opened())[0], "1.5");
}

// Fails the opening, unchanged, whatever stands at the file's place; a
// FIFO must not hold the opening until a writer comes.
TEST_F(PreferenceStoreTest, OnlyARegularFileOfBoundedSizeIsRead) {
  const std::string head = R"({"gloamer.lat":1.5,"pad":")";
  const auto sized = [&](size_t size) {
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* openError;  // nullptr: opens
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, "is not a regular file"},
      {"socket",
       [&] {
         GError* error = nullptr;
         GSocket* socket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM,
                                        G_SOCKET_PROTOCOL_DEFAULT, &error);
         GSocketAddress* address = g_unix_socket_address_new(file.c_str());
         ASSERT_TRUE(g_socket_bind(socket, address, FALSE, &error));
         ASSERT_TRUE(g_socket_listen(socket, &error));
         g_object_unref(address);
         g_object_unref(socket);  // the name stays
       },
       "is not a regular file"},
      {"device", [&] { fs::create_symlink("/dev/zero", file); }, "is not a regular file"},
      {"directory", [&] { fs::create_directories(file); }, "is not a regular file"},
      {"one byte over 16 MiB", [&] { writeWholeFile(file, sized((16 << 20) + 1)); },
       "is larger than 16 MiB"},
      {"16 MiB", [&] { writeWholeFile(file, sized(16 << 20)); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.make();
    const auto before = fs::symlink_status(file);
    const auto size = fs::is_regular_file(before) ? fs::file_size(file) : 0;
    PreferenceStore store;
    if (c.openError == nullptr) {
      runTask(store.open());
      EXPECT_EQ(store.getDouble("lat"), 1.5);
      continue;
    }
    expectOpeningFails(store, c.openError);
    EXPECT_EQ(fs::symlink_status(file).type(), before.type());
    if (fs::is_regular_file(before)) {
      EXPECT_EQ(fs::file_size(file), size);
    }
  }
}

TEST_F(PreferenceStoreTest, TheOpeningRemovesWhatCutWritesLeftAndNothingElse) {
  writeWholeFile(file, R"({"gloamer.lat":1.5})");
  for (const char* stale : {".settings.json.a1B2c3", ".settings.json.ZZZZZZ"}) {
    writeWholeFile(dir / stale, "");
  }
  const std::vector<std::string> others = {".settings.json.abc", "settings.json.a1B2c3",
                                           ".settings.json.a1B2c3d", ".other.json.a1B2c3"};
  for (const auto& other : others) {
    writeWholeFile(dir / other, "keep");
  }
  fs::create_directories(dir / ".settings.json.dir123");
  auto store = opened();
  EXPECT_TRUE(runTask(store->setDouble("lat", 2.5)));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = others;
  expected.push_back(".settings.json.dir123");
  expected.push_back(PreferenceStore::kFileName);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// As a dotfiles manager keeps it: the link stays, its file takes each write.
TEST_F(PreferenceStoreTest, ASettingsFileThatIsALinkIsWrittenThrough) {
  const fs::path kept = data.path() / "dotfiles" / "gloamer.json";
  writeWholeFile(kept, R"({"gloamer.lat":1.5})");
  fs::create_directories(dir);
  fs::create_symlink("../dotfiles/gloamer.json", file);
  auto store = opened();
  EXPECT_EQ(store->getDouble("lat"), 1.5);
  EXPECT_TRUE(runTask(store->setBool("alarm_enabled", true)));
  ASSERT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::read_symlink(file), "../dotfiles/gloamer.json");
  EXPECT_EQ(readWholeFile(kept), R"({"gloamer.lat":1.5,"gloamer.alarm_enabled":true})");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(PreferenceStoreTest, ValuesRoundTripThroughTheFile) {
  {
    auto store = opened();
    EXPECT_TRUE(runTask(store->setDouble("lat", 52.5200)));
    EXPECT_TRUE(runTask(store->setDouble("lng", 52)));
    EXPECT_TRUE(runTask(store->setDouble("zero", -0.0)));
    EXPECT_TRUE(runTask(store->setString("sunset_time", " 19:30 ")));
    EXPECT_TRUE(runTask(store->setInt("minutes_before", -5)));
    EXPECT_TRUE(runTask(store->setBool("alarm_enabled", false)));
    // A second write keeps the member's place.
    EXPECT_TRUE(runTask(store->setDouble("lat", 52.52)));
  }
  EXPECT_EQ(content(), R"({"gloamer.lat":52.52,"gloamer.lng":52.0,"gloamer.zero":-0.0,)"
                       R"("gloamer.sunset_time":" 19:30 ","gloamer.minutes_before":-5,)"
                       R"("gloamer.alarm_enabled":false})");
  auto again = opened();
  EXPECT_EQ(again->getDouble("lat"), 52.52);
  EXPECT_EQ(again->getDouble("lng"), 52.0);
  EXPECT_TRUE(std::signbit(*again->getDouble("zero")));
  EXPECT_EQ(again->getString("sunset_time"), " 19:30 ");
  EXPECT_EQ(again->getInt("minutes_before"), -5);
  EXPECT_EQ(again->getBool("alarm_enabled"), false);
  EXPECT_EQ(again->getBool("absent"), std::nullopt);
}

// Byte for byte, also where a double cannot hold a number.
TEST_F(PreferenceStoreTest, UnprefixedMembersSurviveEveryWrite) {
  const std::string theirs =
      R"({"theirs":{"a":[1,2.5,"x\"y"]},"n":-7,"other.big":1e400,"other.tiny":1e-400,)"
      R"("other.long":123456789012345678901234567890,"other.text":"\u00e9\/"})";
  writeWholeFile(file, theirs);
  auto store = opened();
  EXPECT_EQ(store->getInt("n"), std::nullopt);  // not ours: no prefix
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(runTask(store->setInt("n", i)));
  }
  EXPECT_EQ(content(), theirs.substr(0, theirs.size() - 1) + R"(,"gloamer.n":2})");
}

// A store that found no file at the opening looks again before it writes:
// a file that has appeared since (a folder mounted after the start) loses
// nothing, and only what was put in this run takes the place of its values.
TEST_F(PreferenceStoreTest, AFileThatAppearsAfterTheOpeningIsReadBeforeTheFirstWrite) {
  const std::string theirs =
      R"({"other":"keep me","gloamer.lat":50.5,"gloamer.minutes_before":45,"big":1e400})";
  {
    auto store = opened();
    EXPECT_FALSE(store->hasReadFile());
    EXPECT_FALSE(store->readAppearedFile());
    store->putInt("minutes_before", 30);
    writeWholeFile(file, theirs);
    EXPECT_TRUE(runTask(store->setBool("alarm_enabled", true)));
    EXPECT_TRUE(store->hasReadFile());
    EXPECT_EQ(store->getDouble("lat"), 50.5);
    EXPECT_EQ(content(), R"({"other":"keep me","gloamer.lat":50.5,"gloamer.minutes_before":30,)"
                         R"("big":1e400,"gloamer.alarm_enabled":true})");
    // Read once: from now on the file holds what the store holds.
    writeWholeFile(file, R"({"gloamer.lat":1.5})");
    EXPECT_FALSE(store->readAppearedFile());
    EXPECT_EQ(store->getDouble("lat"), 50.5);
  }
  {
    // Looked for ahead of the puts, it lets the caller take its values first.
    fs::remove(file);
    auto store = opened();
    writeWholeFile(file, theirs);
    EXPECT_TRUE(store->readAppearedFile());
    EXPECT_TRUE(store->hasReadFile());
    EXPECT_EQ(store->getInt("minutes_before"), 45);
  }
  // One that cannot be read stays as it is, and no write replaces it.
  fs::remove(file);
  auto store = opened();
  store->putDouble("lat", 2.5);
  writeWholeFile(file, R"({"other":"keep me",})");
  EXPECT_THROW(store->readAppearedFile(), PreferencesUnreadable);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(runTask(store->setBool("alarm_enabled", true)));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Error saving preferences to disk: could not open the preferences", 0), 0U)
      << err;
  EXPECT_EQ(content(), R"({"other":"keep me",})");
  EXPECT_FALSE(store->hasReadFile());
  // Mended, it is read, and what was put meanwhile is carried.
  writeWholeFile(file, R"({"other":"keep me"})");
  EXPECT_TRUE(runTask(store->setInt("minutes_before", 5)));
  EXPECT_EQ(content(), R"({"other":"keep me","gloamer.lat":2.5,"gloamer.alarm_enabled":true,)"
                       R"("gloamer.minutes_before":5})");
}

// Puts stay in memory; one write carries them all.
TEST_F(PreferenceStoreTest, PutsReachTheFileWithTheNextWrite) {
  writeWholeFile(file, R"({"gloamer.lat":1.5})");
  auto store = opened();
  store->putDouble("lat", 2.5);
  store->putString("sunset_time", "19:30");
  store->putInt("minutes_before", 30);
  EXPECT_EQ(store->getDouble("lat"), 2.5);
  EXPECT_EQ(content(), R"({"gloamer.lat":1.5})");
  EXPECT_TRUE(runTask(store->write()));
  EXPECT_EQ(content(),
            R"({"gloamer.lat":2.5,"gloamer.sunset_time":"19:30","gloamer.minutes_before":30})");
}

TEST_F(PreferenceStoreTest, ConcurrentOpensShareOneOpeningAndAFailureIsNotRemembered) {
  // A data home below a regular file cannot be created: the opening fails
  // after its asynchronous directory creation.
  const std::string blocker = data / "blocker";
  writeWholeFile(blocker, "");
  dataHome.set(blocker + "/share");
  PreferenceStore store;
  std::vector<std::string> failures;
  int unreadable = 0;
  auto attempt = [&]() -> Task<> {
    try {
      co_await store.open();
      failures.emplace_back("opened");
    } catch (const PreferencesUnavailable& e) {
      failures.emplace_back(e.what());
      unreadable += isUnreadable(e) ? 1 : 0;
    }
  };
  Task<> first = attempt();
  Task<> second = attempt();
  EXPECT_TRUE(failures.empty());  // both wait for the directory
  runTask(std::move(first));
  runTask(std::move(second));
  ASSERT_EQ(failures.size(), 2U);
  EXPECT_EQ(failures[0], failures[1]);
  EXPECT_NE(failures[0].find("Not a directory"), std::string::npos) << failures[0];
  EXPECT_EQ(unreadable, 0) << "the file was never reached";

  fs::remove(blocker);
  Task<> third = store.open();
  Task<> fourth = store.open();
  EXPECT_FALSE(store.isOpen());
  runTask(std::move(third));
  EXPECT_TRUE(store.isOpen());
  EXPECT_TRUE(fourth.done());
  EXPECT_TRUE(fs::is_directory(blocker + "/share/" + programName()));
}

// A store replaced while its opening or a write still waits on GIO: the
// waiting calls end as cancelled and nothing resumes into the freed store
// (the sanitizer build would catch a touch).
TEST_F(PreferenceStoreTest, AStoreDestroyedMidWaitCancelsItsOpeningAndWrites) {
  auto store = std::make_unique<PreferenceStore>();
  Task<> first = store->open();
  Task<> second = store->open();
  ASSERT_FALSE(first.done());
  store.reset();
  EXPECT_THROW(runTask(std::move(first)), Cancelled);
  EXPECT_THROW(runTask(std::move(second)), Cancelled);

  store = opened();
  // With its directory gone, the write waits for the directory to be made again.
  fs::remove_all(dir);
  Task<bool> write = store->setInt("minutes_before", 12);
  ASSERT_FALSE(write.done());
  store.reset();
  EXPECT_THROW(runTask(std::move(write)), Cancelled);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(PreferenceStoreTest, OverlappingWritesLoseNoUpdate) {
  auto store = opened();
  // The first write waits for the directory, gone now, while the others
  // write at once: it completes last and must still leave every update.
  fs::remove_all(dir);
  std::vector<Task<bool>> writes;
  for (int i = 1; i <= 10; ++i) {
    writes.push_back(store->setInt("minutes_before", i));
    writes.push_back(store->setDouble("lat", i + 0.5));
  }
  writes.push_back(store->setString("sunset_time", "18:00"));
  for (auto& write : writes) {
    EXPECT_TRUE(runTask(std::move(write)));
  }
  EXPECT_EQ(content(),
            R"({"gloamer.minutes_before":10,"gloamer.lat":10.5,"gloamer.sunset_time":"18:00"})");
}

// Captures stderr through a pipe, which a file size limit does not touch
// (gtest's own capture goes through a file).
class PipedStderr {
 public:
  PipedStderr() {
    if (pipe(fds_) != 0) {
      throw std::runtime_error("no pipe");
    }
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fds_[1], 2);
    close(fds_[1]);
  }
  ~PipedStderr() { finish(); }
  PipedStderr(const PipedStderr&) = delete;
  PipedStderr& operator=(const PipedStderr&) = delete;

  // Restores stderr and gives what was written meanwhile (at most a pipe's worth).
  std::string finish() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
      char buffer[4096];
      ssize_t got = 0;
      while ((got = read(fds_[0], buffer, sizeof buffer)) > 0) {
        text_.append(buffer, static_cast<size_t>(got));
      }
      close(fds_[0]);
    }
    return text_;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  std::string text_;
};

// Makes every file write of this process fail with EFBIG while it lasts:
// unlike permissions, this stops root too.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old_;
    tiny.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

TEST_F(PreferenceStoreTest, AFailedWriteKeepsTheOldFileAndTheNextGoodWriteCarriesIt) {
  writeWholeFile(file, R"({"gloamer.lat":1.5})");
  auto store = opened();
  PipedStderr captured;
  bool written = true;
  {
    FileSizeLimit limit;
    written = runTask(store->setDouble("lat", 2.5));
  }
  const std::string err = captured.finish();
  EXPECT_FALSE(written);
  EXPECT_EQ(err, "Error saving preferences to disk: could not write " + file.string() +
                     ": File too large\n");
  EXPECT_EQ(content(), R"({"gloamer.lat":1.5})");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
      << "a temporary file was left behind";
  EXPECT_EQ(store->getDouble("lat"), 2.5);

  EXPECT_TRUE(runTask(store->setBool("alarm_enabled", true)));
  EXPECT_EQ(content(), R"({"gloamer.lat":2.5,"gloamer.alarm_enabled":true})");
}

TEST_F(PreferenceStoreTest, WritesThatCannotReachTheFileReportFalseWithOneLine) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    const char* error;
    double value = 1.0;
  };
  const Case cases[] = {
      {"the file is a directory",
       [&] {
         fs::remove(file);
         fs::create_directories(file);
       },
       "could not replace"},
      {"a file stands where the directory must be",
       [&] {
         fs::remove_all(dir);
         writeWholeFile(dir, "");
       },
       "Not a directory"},
      {"the data home cannot be created",
       [&] {
         writeWholeFile(data / "blocker", "");
         dataHome.set(data / "blocker/share");
       },
       "Error creating directory"},
      {"no data home at all",
       [&] {
         dataHome.set(std::nullopt);
         g_unsetenv("HOME");
       },
       "neither XDG_DATA_HOME nor HOME is set"},
      {"the value has no JSON form", [] {}, "JSON has no form for NaN", NAN},
  };
  const std::string home = g_getenv("HOME") != nullptr ? g_getenv("HOME") : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    dataHome.set(data.path().string());
    writeWholeFile(file, "{}");
    auto store = opened();
    c.breakIt();
    ::testing::internal::CaptureStderr();
    const bool written = runTask(store->setDouble("lat", c.value));
    const std::string err = ::testing::internal::GetCapturedStderr();
    g_setenv("HOME", home.c_str(), TRUE);
    EXPECT_FALSE(written);
    EXPECT_EQ(err.rfind("Error saving preferences to disk: ", 0), 0U) << err;
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    fs::remove_all(data / "blocker");
  }
}

TEST_F(PreferenceStoreTest, TheDataHomeComesFromTheEnvironment) {
  ScratchDir home;
  ScopedEnv homeEnv("HOME", home.path().string());
  // A relative data home is not one: the settings must not follow the
  // current directory.
  ScratchDir current;
  const fs::path before = fs::current_path();
  fs::current_path(current.path());
  for (const char* xdg : {"", static_cast<const char*>(nullptr), "data", "./share", "."}) {
    SCOPED_TRACE(xdg == nullptr ? "unset" : xdg);
    dataHome.set(xdg == nullptr ? std::nullopt : std::optional<std::string>(xdg));
    auto store = opened();
    EXPECT_TRUE(runTask(store->setBool("alarm_enabled", true)));
    EXPECT_TRUE(
        fs::exists(home.path() / ".local/share" / programName() / PreferenceStore::kFileName));
    EXPECT_TRUE(fs::is_empty(current.path()));
    fs::remove_all(home.path() / ".local");
  }
  fs::current_path(before);
  dataHome.set(std::nullopt);
  homeEnv.set("");
  PreferenceStore none;
  EXPECT_THROW(runTask(none.open()), PreferencesUnavailable);
}

TEST_F(PreferenceStoreTest, TheDirectoryIsNamedAfterTheApplicationOrItsOlderName) {
  GApplication* app = g_application_new("org.example.Prefs", G_APPLICATION_NON_UNIQUE);
  ASSERT_EQ(g_application_get_default(), app);
  const fs::path older = data.path() / programName();
  const fs::path named = data.path() / "org.example.Prefs";

  // A directory named after the executable serves, and none is created.
  writeWholeFile(older / PreferenceStore::kFileName, R"({"gloamer.lat":1.5})");
  {
    auto store = opened();
    EXPECT_EQ(store->getDouble("lat"), 1.5);
    EXPECT_TRUE(runTask(store->setDouble("lat", 2.5)));
  }
  EXPECT_FALSE(fs::exists(named));
  EXPECT_EQ(readWholeFile(older / PreferenceStore::kFileName), R"({"gloamer.lat":2.5})");

  // Otherwise the application's own directory is created at the opening.
  fs::remove_all(older);
  auto store = opened();
  EXPECT_TRUE(fs::is_directory(named));
  EXPECT_FALSE(fs::exists(named / PreferenceStore::kFileName));

  g_application_set_default(nullptr);
  g_object_unref(app);
}

// What a run of the settings writer printed, once it has ended successfully.
std::string finished(GSubprocess* writer) {
  gchar* out = nullptr;
  GError* error = nullptr;
  const bool ran = g_subprocess_communicate_utf8(writer, nullptr, nullptr, &out, nullptr, &error);
  std::string text = ran ? out : "";
  if (!ran) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  } else {
    EXPECT_TRUE(g_subprocess_get_successful(writer)) << text;
  }
  g_free(out);
  g_object_unref(writer);
  return text;
}

TEST_F(PreferenceStoreTest, AnotherInstanceStartingUndoesNoSaveInFlight) {
  // One instance saves over and over while others start one after another
  // in a second process; each start clears what cut writes left, and must
  // not take the saving instance's new content before it is renamed into
  // place.
  const char* writerEnv = g_getenv("GLOAMER_SETTINGS_WRITER");
  ASSERT_NE(writerEnv, nullptr);
  const std::string writer = writerEnv;
  const auto start = [&](const char* mode) {
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, writer.c_str(),
                                            mode, "2", nullptr);
    EXPECT_NE(process, nullptr) << (error != nullptr ? error->message : "");
    return process;
  };
  GSubprocess* saving = start("save");
  GSubprocess* starting = start("start");
  ASSERT_TRUE(saving != nullptr && starting != nullptr);
  const std::string saves = finished(saving);
  const std::string starts = finished(starting);
  EXPECT_NE(saves.find(" failed 0\n"), std::string::npos) << saves;
  EXPECT_NE(starts.find("starts "), std::string::npos) << starts;
  std::printf("%s%s", saves.c_str(), starts.c_str());

  // What a killed instance left is still cleared by the next start.
  const fs::path writerDir = data.path() / "settings_writer";
  writeWholeFile(writerDir / ".settings.json.Left01", "cut");
  EXPECT_EQ(finished(start("open")), "ready\n");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(writerDir)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{PreferenceStore::kFileName});
}

TEST_F(PreferenceStoreTest, SurvivesBeingKilledMidWriteAndLeavesNothingBehind) {
  // The writer keeps rewriting a large setting that carries its own count;
  // killed at any moment, it must leave a whole file holding one whole count
  // that never goes back, and the members it does not own; and once a store
  // opens again, nothing beside the file.
  const char* soak = g_getenv("GLOAMER_SETTINGS_KILL_SOAK");
  ASSERT_NE(soak, nullptr);
  const gchar* argv[] = {soak, "30", nullptr};
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                           nullptr, &out, &err, &status, &error))
      << error->message;
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << out << err;
  EXPECT_NE(std::string(out).find("0 invalid files, 0 files left behind"), std::string::npos)
      << out;
  g_free(out);
  g_free(err);
}

}  // namespace
}  // namespace gloamer
