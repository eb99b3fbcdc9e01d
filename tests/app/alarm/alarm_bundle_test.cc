// The built program end to end: a user types a sunset time a minute ahead
// and 0 minutes, switches the alarm on, and the notification server shows
// the sunset alert when that minute comes.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string readFile(const std::string& path) {
  gchar* contents = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, nullptr, nullptr)) {
    return {};
  }
  std::string text = contents;
  g_free(contents);
  return text;
}

// The entry of dunst -print's log that holds both lines, or "".
std::string entryWith(const std::string& log, const std::string& summary, const std::string& body) {
  size_t start = 0;
  while ((start = log.find("{\n", start)) != std::string::npos) {
    const size_t end = log.find("\n}", start);
    const std::string entry = log.substr(start, end == std::string::npos ? end : end - start);
    if (entry.find(summary) != std::string::npos && entry.find(body) != std::string::npos) {
      return entry;
    }
    start += 2;
  }
  return {};
}

TEST(AlarmBundle, ATypedSunsetTimeRaisesTheAlertAtThatMinute) {
  const std::string bundle = env("GLOAMER_BUNDLE");
  const std::string dunstLog = env("GLOAMER_TEST_DUNST_LOG");
  ASSERT_FALSE(bundle.empty());
  ASSERT_FALSE(dunstLog.empty()) << "run through scripts/test-env";
  const std::string driver = env("GLOAMER_SOURCE_ROOT") + "/tests/app/alarm/drive_alarm.py";

  g_autofree gchar* dataHome = g_dir_make_tmp("gloamer-bundle-XXXXXX", nullptr);
  gchar** appEnv = g_get_environ();
  // GTK then joins the accessibility bus, where the driver finds the widgets.
  appEnv = g_environ_unsetenv(appEnv, "NO_AT_BRIDGE");
  appEnv = g_environ_setenv(appEnv, "XDG_DATA_HOME", dataHome, TRUE);
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_set_environ(launcher, appEnv);
  g_strfreev(appEnv);
  GError* error = nullptr;
  g_autoptr(GSubprocess) app =
      g_subprocess_launcher_spawn(launcher, &error, bundle.c_str(), nullptr);
  ASSERT_EQ(error, nullptr) << error->message;

  // The next whole minute at least 20 s ahead, so that typing never makes it
  // pass before the alarm is armed.
  g_autoptr(GDateTime) now = g_date_time_new_now_local();
  g_autoptr(GDateTime) ahead = g_date_time_add_seconds(now, 20);
  g_autoptr(GDateTime) minute =
      g_date_time_new_local(g_date_time_get_year(ahead), g_date_time_get_month(ahead),
                            g_date_time_get_day_of_month(ahead), g_date_time_get_hour(ahead),
                            g_date_time_get_minute(ahead), 0);
  g_autoptr(GDateTime) soon = g_date_time_add_minutes(minute, 1);
  g_autofree gchar* sunset = g_date_time_format(soon, "%H:%M");

  const std::string pid = g_subprocess_get_identifier(app);
  g_autoptr(GSubprocess) drive =
      g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, "/usr/bin/python3", driver.c_str(),
                       pid.c_str(), sunset, "0", nullptr);
  ASSERT_EQ(error, nullptr) << error->message;
  EXPECT_TRUE(g_subprocess_wait_check(drive, nullptr, &error)) << error->message;

  const std::string body =
      std::string("body: 'The sun sets at ") + sunset + ". Time to get ready!'";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  std::string entry;
  while (entry.empty() && std::chrono::steady_clock::now() < deadline) {
    entry = entryWith(readFile(dunstLog), "summary: 'Sunset in 0 min'", body);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_FALSE(entry.empty()) << "no alert for " << sunset << " in:\n" << readFile(dunstLog);
  EXPECT_NE(entry.find("appname: 'gloamer'"), std::string::npos) << entry;
  EXPECT_NE(entry.find("urgency: CRITICAL"), std::string::npos) << entry;
  EXPECT_NE(entry.find("timeout: 0"), std::string::npos) << entry;
  g_autoptr(GDateTime) shown = g_date_time_new_now_local();
  EXPECT_GE(g_date_time_difference(shown, soon), 0) << "the alert came before its minute";

  g_subprocess_send_signal(app, SIGTERM);
  g_subprocess_wait(app, nullptr, nullptr);
  std::filesystem::remove_all(dataHome);
}

}  // namespace
