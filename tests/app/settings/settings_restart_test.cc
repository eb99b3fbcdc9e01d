// The settings survive a restart of the real program: it is started on a
// settings file, its window is read as assistive technology reads it, and an
// edit made there is back on screen after the next start.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using gloamer::testing::readWholeFile;
using gloamer::testing::ScratchDir;
using gloamer::testing::writeWholeFile;

constexpr const char* kAppId = "org.gloamer.gloamer";

std::string probeScript() {
  return std::string(g_getenv("GLOAMER_SOURCE_ROOT")) + "/tests/support/atspi_probe.py";
}

// Runs the probe; gives its standard output, or nullopt when it failed.
std::optional<std::string> probe(std::vector<std::string> args) {
  std::vector<const gchar*> argv = {"/usr/bin/python3", nullptr};
  const std::string script = probeScript();
  argv.back() = script.c_str();
  for (const auto& arg : args) {
    argv.push_back(arg.c_str());
  }
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (process == nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return std::nullopt;
  }
  gchar* out = nullptr;
  const bool ran = g_subprocess_communicate_utf8(process, nullptr, nullptr, &out, nullptr, &error);
  const bool ok =
      ran && g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) == 0;
  std::string text = out != nullptr ? out : "";
  g_free(out);
  if (error != nullptr) {
    g_error_free(error);
  }
  g_object_unref(process);
  if (!ok) {
    ADD_FAILURE() << "the probe failed: " << text;
    return std::nullopt;
  }
  return text;
}

// The window's accessible objects once one of them shows `until`.
nlohmann::json screenShowing(const std::string& until) {
  const auto out = probe({"snapshot", kAppId, "--until", until, "--timeout", "30"});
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
  return node != nullptr && node->at("states").contains("checked");
}

// The program, started on a data home of the test's own, with its window
// open to assistive technology.
class Program {
 public:
  explicit Program(const fs::path& dataHome) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_PIPE);
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", dataHome.c_str(), TRUE);
    g_subprocess_launcher_unsetenv(launcher, "NO_AT_BRIDGE");
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawn(launcher, &error, g_getenv("GLOAMER_BUNDLE"), nullptr);
    g_object_unref(launcher);
    if (process_ == nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
  }
  ~Program() { stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Ends the program; gives what it wrote to stderr.
  std::string stop() {
    if (process_ == nullptr) {
      return stderr_;
    }
    g_subprocess_send_signal(process_, SIGTERM);
    gchar* err = nullptr;
    g_subprocess_communicate_utf8(process_, nullptr, nullptr, nullptr, &err, nullptr);
    stderr_ = err != nullptr ? err : "";
    g_free(err);
    g_object_unref(process_);
    process_ = nullptr;
    return stderr_;
  }

 private:
  GSubprocess* process_ = nullptr;
  std::string stderr_;
};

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
    Program program(data.path());
    const auto screen = screenShowing("52.52");
    EXPECT_EQ(textOf(screen, "Latitude"), "52.52");
    EXPECT_EQ(textOf(screen, "Longitude"), "13.405");
    EXPECT_EQ(textOf(screen, "Sunset time (HH:MM)"), " 19:30 ");
    EXPECT_FALSE(isChecked(screen, "Enable Gloamer"));
    // The Minutes-before field carries no label of its own.
    EXPECT_TRUE(showsFieldText(screen, "45")) << screen.dump();

    ASSERT_TRUE(probe({"set-text", kAppId, "Latitude", "48.1"}));
    const auto deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (readWholeFile(file).value_or("").find(R"("gloamer.lat":48.1,)") == std::string::npos &&
           g_get_monotonic_time() < deadline) {
      g_usleep(20000);
    }
    EXPECT_EQ(readWholeFile(file),
              R"({"gloamer.lat":48.1,"gloamer.lng":13.405,"gloamer.sunset_time":" 19:30 ",)"
              R"("gloamer.alarm_enabled":false,"gloamer.minutes_before":45})");
    EXPECT_EQ(program.stop(), "");
  }
  Program again(data.path());
  const auto screen = screenShowing("48.1");
  EXPECT_EQ(textOf(screen, "Latitude"), "48.1");
  EXPECT_EQ(textOf(screen, "Longitude"), "13.405");
  EXPECT_EQ(again.stop(), "");
}

TEST_F(SettingsRestart, AnAlarmLeftOnIsArmedAgainAtStart) {
  writeWholeFile(file, R"({"gloamer.sunset_time":"19:30","gloamer.alarm_enabled":true})");
  Program program(data.path());
  const auto screen = screenShowing("Alarm set for ");
  EXPECT_TRUE(isChecked(screen, "Enable Gloamer"));
  EXPECT_EQ(textOf(screen, "Sunset time (HH:MM)"), "19:30");
}

}  // namespace
