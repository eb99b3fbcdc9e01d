// The built program used as a person uses it: on a display of its own with a
// real window manager (metacity), every click and key press delivered
// through the X server. The driver reads the window over AT-SPI and counts
// the settings file's writes; the sunset lookup goes to an HTTPS server on
// loopback and the location fix to a stand-in GeoClue on a private system
// bus. Each scenario goes through every flow of the screen: typing a
// position, a sunset time and the minutes, locating, fetching and switching
// the alarm on and off.

#include <X11/Xatom.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/bundle_harness.h"
#include "tests/support/geoclue_fake.h"
#include "tests/support/https_server.h"

namespace gloamer::testing {

// What the stand-in GeoClue waits with.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  return waitUntil(pred, timeout);
}

}  // namespace gloamer::testing

namespace gloamer {
namespace {

namespace fs = std::filesystem;
using testing::FakeGeoclue;
using testing::HttpResponse;
using testing::HttpsServer;
using testing::Launched;
using testing::PrivateXServer;
using testing::requiredEnv;
using testing::ScratchDir;
using testing::TestBundle;
using testing::waitUntil;
using testing::XClient;

// One run of the program with everything it talks to.
class RealInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // A system bus of this test's own: the stand-in GeoClue owns its name
    // there, where no other test looks for one.
    systemBus_ = std::make_unique<Launched>(
        std::vector<std::string>{"dbus-daemon",
                                 "--config-file=" + requiredEnv("GLOAMER_SOURCE_ROOT") +
                                     "/tests/support/system-bus.conf",
                                 "--nofork", "--print-address=1"},
        std::map<std::string, std::string>{});
    ASSERT_TRUE(waitUntil([&] { return !systemBus_->outLines().empty(); })) << systemBus_->err();
    systemBusAddress_ = systemBus_->outLines().front();
    g_setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress_.c_str(), TRUE);
    geoclue_ = std::make_unique<FakeGeoclue>();
    geoclue_->locateOnStart(FakeGeoclue::Fix{48.8566, 2.3522});

    // The first lookup is held until the driver has seen the button busy.
    server_.setHandler([](const testing::HttpRequest&) {
      return HttpResponse{200,
                          {{"Content-Type", "application/json"}},
                          R"({"daily":{"time":["2026-12-21"],"sunset":["2026-12-21T16:05"]}})"};
    });
    server_.hold();

    windowManager_ = std::make_unique<Launched>(
        std::vector<std::string>{"metacity", "--replace", "--sm-disable", "--no-composite"},
        std::map<std::string, std::string>{{"DISPLAY", display_.display()}});
    XClient x(display_.display());
    ASSERT_TRUE(waitUntil([&] { return x.windowManagerRuns(); })) << windowManager_->err();

    // The version record, as the build lays it beside the program.
    const fs::path data = bundle_.program().parent_path() / "data";
    fs::create_directory(data);
    fs::copy_file(fs::path(requiredEnv("GLOAMER_BUNDLE")).parent_path() / "data" / "version.json",
                  data / "version.json");

    settingsDir_ = dataHome_.path() / "org.gloamer.gloamer";
    fs::create_directories(settingsDir_);
    gchar* authority = nullptr;
    g_object_get(HttpsServer::clientTrust(), "anchors", &authority, nullptr);
    const std::string authorityFile = authority;
    g_free(authority);
    app_ = std::make_unique<Launched>(
        std::vector<std::string>{bundle_.program().string()},
        std::map<std::string, std::string>{{"NO_AT_BRIDGE", "0"},
                                           {"DISPLAY", display_.display()},
                                           {"XDG_DATA_HOME", dataHome_.path().string()},
                                           {"DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress_},
                                           {"GLOAMER_TEST_FORECAST_URL", server_.baseUrl()},
                                           {"GLOAMER_TEST_FORECAST_CA", authorityFile}});
  }

  void TearDown() override { g_unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

  // Runs the driver's scenario to its end, answering the held lookup when
  // the driver says so; the app runs on, or (closed) has ended as a closed
  // window ends it.
  void drive(const std::string& scenario, bool closed = false) {
    const std::string driver =
        requiredEnv("GLOAMER_SOURCE_ROOT") + "/tests/app/drive_real_input.py";
    Launched drive(
        {"/usr/bin/python3", driver, scenario, std::to_string(app_->pid()), settingsDir_.string()},
        {{"DISPLAY", display_.display()}});
    bool released = false;
    const bool ended = waitUntil(
        [&] {
          if (!released && drive.out().find("RELEASE\n") != std::string::npos) {
            released = true;
            server_.release();
          }
          return !drive.running();
        },
        std::chrono::seconds(200));
    ASSERT_TRUE(ended) << "the driver did not finish:\n" << drive.err();
    ASSERT_TRUE(drive.exitedNormally() && drive.exitStatus() == 0)
        << drive.err() << "\nthe app said:\n"
        << app_->err();
    if (closed) {
      ASSERT_TRUE(app_->waitForExit()) << "the app still runs";
      EXPECT_TRUE(app_->exitedNormally() && app_->exitStatus() == 0) << app_->err();
    } else {
      EXPECT_TRUE(app_->running()) << app_->err();
    }
    EXPECT_TRUE(app_->errLines().empty()) << app_->err();
  }

  size_t lookups() const { return server_.requests().size(); }
  bool located() const { return geoclue_->received("Start"); }

 private:
  ScratchDir dataHome_;
  fs::path settingsDir_;
  PrivateXServer display_;
  std::unique_ptr<Launched> systemBus_;
  std::string systemBusAddress_;
  std::unique_ptr<FakeGeoclue> geoclue_;
  HttpsServer server_;
  TestBundle bundle_{fs::path(requiredEnv("GLOAMER_TEST_LOOPBACK_APP"))};
  std::unique_ptr<Launched> windowManager_;
  std::unique_ptr<Launched> app_;
};

// Clicks into each field (anywhere in its outline), typing, typing and
// pasting over a selection, middle-click paste, the context menu, a click on
// each button (one ignored while the lookup runs) and on the switch row, and
// presses dragged off the row and released outside it, which do nothing.
TEST_F(RealInput, MouseAndKeyboard) {
  drive("pointer");
  EXPECT_EQ(lookups(), 1U);
  EXPECT_TRUE(located());
}

// The keyboard on Latitude at start, Tab and Shift+Tab order with
// wrap-around, the busy fetch button skipped,
// Space and Enter on each button, Space on the switch, and the minutes rule
// as the digits are typed and deleted.
TEST_F(RealInput, KeyboardAlone) {
  drive("keyboard");
  EXPECT_EQ(lookups(), 2U);
  EXPECT_TRUE(located());
}

// Right after start the keyboard is in Latitude; Ctrl+W and Ctrl+Q end the
// app as the window's close button does.
TEST_F(RealInput, CtrlWClosesTheWindow) { drive("ctrl+w", true); }
TEST_F(RealInput, CtrlQQuits) { drive("ctrl+q", true); }

}  // namespace
}  // namespace gloamer
