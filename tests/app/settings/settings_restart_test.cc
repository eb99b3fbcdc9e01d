// The settings survive a restart of the real program: it is started on a
// settings file, its window is read as assistive technology reads it, and an
// edit made there is back on screen after the next start. Neither a hostile
// settings file nor a hostile notification record file holds the program,
// and a member of the wrong kind costs only itself.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bundle_harness.h"

namespace {

namespace fs = std::filesystem;
using gloamer::testing::Launched;
using gloamer::testing::readWholeFile;
using gloamer::testing::requiredEnv;
using gloamer::testing::ScratchDir;
using gloamer::testing::waitUntil;
using gloamer::testing::writeWholeFile;

constexpr const char* kAppId = "org.gloamer.gloamer";

// Runs the assistive-technology probe; gives its output, or nullopt when it failed.
std::optional<std::string> probe(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {
      "/usr/bin/python3", requiredEnv("GLOAMER_SOURCE_ROOT") + "/tests/support/atspi_probe.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  Launched run(argv, {});
  if (!run.waitForExit(std::chrono::seconds(120)) || !run.exitedNormally() ||
      run.exitStatus() != 0) {
    ADD_FAILURE() << "the probe failed: " << run.out() << run.err();
    return std::nullopt;
  }
  return run.out();
}

// The program's window as accessible objects, once one of them shows `until`.
nlohmann::json screenShowing(const Launched& program, const std::string& until) {
  const auto out = probe({"snapshot", kAppId, "--pid", std::to_string(program.pid()), "--until",
                          until, "--timeout", "60"});
  return out ? nlohmann::json::parse(*out) : nlohmann::json::array();
}

const nlohmann::json* named(const nlohmann::json& screen, const std::string& name) {
  for (const auto& node : screen) {
    if (node["name"] == name) {
      return &node;
    }
  }
  return nullptr;
}

std::string textOf(const nlohmann::json& screen, const std::string& name) {
  const nlohmann::json* node = named(screen, name);
  return node != nullptr ? node->at("text").get<std::string>() : "<missing>";
}

bool showsFieldText(const nlohmann::json& screen, const std::string& text) {
  for (const auto& node : screen) {
    if (node["role"] == "text" && node["text"] == text) {
      return true;
    }
  }
  return false;
}

bool isChecked(const nlohmann::json& screen, const std::string& name) {
  const nlohmann::json* node = named(screen, name);
  if (node == nullptr) {
    return false;
  }
  const auto& states = node->at("states");
  return std::find(states.begin(), states.end(), "checked") != states.end();
}

// The program on a data home of the test's own, its window open to
// assistive technology.
std::unique_ptr<Launched> startProgram(const fs::path& dataHome,
                                       std::map<std::string, std::string> env = {}) {
  env.emplace("XDG_DATA_HOME", dataHome.string());
  env.emplace("NO_AT_BRIDGE", "0");
  return std::make_unique<Launched>(std::vector<std::string>{requiredEnv("GLOAMER_BUNDLE")}, env);
}

// Ends the program as a session's end does; gives what it wrote to stderr.
std::string stopProgram(Launched& program) {
  kill(program.pid(), SIGTERM);
  EXPECT_TRUE(program.waitForExit());
  return program.err();
}

class SettingsRestart : public ::testing::Test {
 protected:
  ScratchDir data;
  fs::path file = data.path() / kAppId / "settings.json";
};

TEST_F(SettingsRestart, StoredValuesComeBackOnScreenAndAnEditSurvivesTheNextStart) {
  writeWholeFile(file,
                 R"({"gloamer.lat":52.52,"gloamer.lng":13.405,"gloamer.sunset_time":" 19:30 ",)"
                 R"("gloamer.alarm_enabled":false,"gloamer.minutes_before":45})");
  {
    auto program = startProgram(data.path());
    const auto screen = screenShowing(*program, "52.52");
    EXPECT_EQ(textOf(screen, "Latitude"), "52.52");
    EXPECT_EQ(textOf(screen, "Longitude"), "13.405");
    EXPECT_EQ(textOf(screen, "Sunset time (HH:MM)"), " 19:30 ");
    EXPECT_FALSE(isChecked(screen, "Enable Gloamer"));
    // The Minutes-before field carries no label of its own.
    EXPECT_TRUE(showsFieldText(screen, "45")) << screen.dump();

    ASSERT_TRUE(
        probe({"set-text", kAppId, "Latitude", "48.1", "--pid", std::to_string(program->pid())}));
    waitUntil([&] {
      return readWholeFile(file).value_or("").find(R"("gloamer.lat":48.1,)") != std::string::npos;
    });
    EXPECT_EQ(readWholeFile(file),
              R"({"gloamer.lat":48.1,"gloamer.lng":13.405,"gloamer.sunset_time":" 19:30 ",)"
              R"("gloamer.alarm_enabled":false,"gloamer.minutes_before":45})");
    EXPECT_EQ(stopProgram(*program), "");
  }
  auto again = startProgram(data.path());
  const auto screen = screenShowing(*again, "48.1");
  EXPECT_EQ(textOf(screen, "Latitude"), "48.1");
  EXPECT_EQ(textOf(screen, "Longitude"), "13.405");
  EXPECT_EQ(stopProgram(*again), "");
}

TEST_F(SettingsRestart, AnAlarmLeftOnIsArmedAgainAtStart) {
  writeWholeFile(file, R"({"gloamer.sunset_time":"19:30","gloamer.alarm_enabled":true})");
  auto program = startProgram(data.path());
  const auto screen = screenShowing(*program, "Alarm set for ");
  EXPECT_TRUE(isChecked(screen, "Enable Gloamer"));
  EXPECT_EQ(textOf(screen, "Sunset time (HH:MM)"), "19:30");
}

// Files that crashed the start, or the first edit, or held the start for
// good: the window comes up, an edit saves nothing, the file stays as it was.
TEST_F(SettingsRestart, AHostileSettingsFileNeitherCrashesNorHoldsTheProgram) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"100,000 levels between two settings",
       [&] {
         writeWholeFile(file, R"({"gloamer.lat":52.5,"deep":)" + deep + R"(,"gloamer.lng":13.4})");
       }},
      {"100,000 levels last, a setting missing",
       [&] { writeWholeFile(file, R"({"gloamer.lat":52.5,"deep":)" + deep + "}"); }},
      {"a FIFO",
       [&] {
         fs::create_directories(file.parent_path());
         ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
       }},
      {"17 MiB", [&] { writeWholeFile(file, R"({"pad":")" + std::string(17 << 20, 'x') + "\"}"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file.parent_path());
    c.make();
    const auto type = fs::symlink_status(file).type();
    const auto content =
        type == fs::file_type::regular ? readWholeFile(file) : std::optional<std::string>();
    auto program = startProgram(data.path());
    const auto screen = screenShowing(*program, "Enable Gloamer");
    ASSERT_NE(named(screen, "Latitude"), nullptr) << program->err();
    EXPECT_EQ(textOf(screen, "Latitude"), "");
    ASSERT_TRUE(
        probe({"set-text", kAppId, "Latitude", "48.1", "--pid", std::to_string(program->pid())}));
    // The edit's save has failed at its opening once it says so.
    EXPECT_TRUE(waitUntil([&] {
      return program->err().find("could not open") != std::string::npos;
    })) << program->err();
    EXPECT_TRUE(program->running());
    stopProgram(*program);
    EXPECT_EQ(fs::symlink_status(file).type(), type);
    if (type == fs::file_type::regular) {
      EXPECT_EQ(readWholeFile(file), content);
    }
  }
}

// The notification records, read once the session bus is there, right after
// the window shows: a FIFO held the program in open() for good, and a link to
// /dev/zero had it allocate gigabytes.
TEST_F(SettingsRestart, AHostileNotificationRecordFileNeitherHoldsNorFloodsTheProgram) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
    ScratchDir runtime;
    const fs::path records = runtime.path() / kAppId / "notification-records.json";
    fs::create_directories(records.parent_path());
    if (fifo) {
      ASSERT_EQ(mkfifo(records.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", records);
    }
    fs::remove_all(file.parent_path());
    auto program = startProgram(data.path(), {{"XDG_RUNTIME_DIR", runtime.path().string()}});
    ASSERT_TRUE(waitUntil([&] {
      return program->err().find("cannot read the records") != std::string::npos ||
             !program->running();
    })) << program->err();
    ASSERT_NE(named(screenShowing(*program, "Enable Gloamer"), "Latitude"), nullptr)
        << program->err();
    // The program still answers: an edit is saved.
    ASSERT_TRUE(
        probe({"set-text", kAppId, "Latitude", "48.1", "--pid", std::to_string(program->pid())}));
    EXPECT_TRUE(waitUntil([&] {
      return readWholeFile(file).value_or("").find(R"("gloamer.lat":48.1)") != std::string::npos;
    }));
    const std::string err = stopProgram(*program);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("is not a regular file"), std::string::npos) << err;
  }
}

// A hand-written file with one member of the wrong kind: that member alone
// is passed over; the others are shown and re-arm the alarm, and the first
// edit keeps them in the file. A whole number stands for a floating value.
// The file is read-only to its owner, and stays so.
TEST_F(SettingsRestart, AMemberOfTheWrongKindCostsOnlyItself) {
  struct Case {
    const char* member;
    const char* stored;     // the member's value in the file, as JSON
    const char* afterEdit;  // its value once Latitude was edited to 48.1
    std::string lat, lng, sunset, minutes;
    bool on, armed;
  };
  const Case cases[] = {
      {"lat", "52", "48.1", "52.0", "13.405", "19:30", "45", true, true},
      {"lat", R"("52.52")", "48.1", "", "13.405", "19:30", "45", true, true},
      {"lng", "[13.405]", "[13.405]", "52.52", "", "19:30", "45", true, true},
      {"sunset_time", "1930", "1930", "52.52", "13.405", "", "45", true, false},
      {"alarm_enabled", R"("true")", "false", "52.52", "13.405", "19:30", "45", false, false},
      {"minutes_before", "45.0", "30", "52.52", "13.405", "19:30", "30", true, true},
      {"minutes_before", R"({"value":45})", "30", "52.52", "13.405", "19:30", "30", true, true},
  };
  const std::vector<std::pair<std::string, std::string>> good = {{"lat", "52.52"},
                                                                 {"lng", "13.405"},
                                                                 {"sunset_time", R"("19:30")"},
                                                                 {"alarm_enabled", "true"},
                                                                 {"minutes_before", "45"}};
  const auto fileWith = [&](const std::string& member, const std::string& value,
                            const std::string& lat) {
    std::string text = "{";
    for (const auto& [key, stored] : good) {
      const std::string shown = key == member ? value : key == "lat" && !lat.empty() ? lat : stored;
      text += (text.size() > 1 ? ",\"gloamer." : "\"gloamer.") + key + "\":" + shown;
    }
    return text + "}";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " holding " + c.stored);
    fs::remove_all(file.parent_path());
    writeWholeFile(file, fileWith(c.member, c.stored, ""));
    fs::permissions(file, fs::perms(0400));
    auto program = startProgram(data.path());
    const auto screen = screenShowing(*program, c.armed ? "Alarm set for " : "13.405");
    EXPECT_EQ(textOf(screen, "Latitude"), c.lat);
    EXPECT_EQ(textOf(screen, "Longitude"), c.lng);
    EXPECT_EQ(textOf(screen, "Sunset time (HH:MM)"), c.sunset);
    EXPECT_TRUE(showsFieldText(screen, c.minutes)) << screen.dump();
    EXPECT_EQ(isChecked(screen, "Enable Gloamer"), c.on);
    EXPECT_EQ(screen.dump().find("Alarm set for ") != std::string::npos, c.armed);

    ASSERT_TRUE(
        probe({"set-text", kAppId, "Latitude", "48.1", "--pid", std::to_string(program->pid())}));
    const std::string edited = fileWith(c.member, c.afterEdit, "48.1");
    EXPECT_TRUE(waitUntil([&] { return readWholeFile(file) == edited; }))
        << readWholeFile(file).value_or("<no file>") << "\nnot\n"
        << edited;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0400));
    const std::string err = stopProgram(*program);
    if (std::string(c.stored) == "52") {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_NE(err.find("passing over a stored setting"), std::string::npos) << err;
    }
  }
}

}  // namespace
