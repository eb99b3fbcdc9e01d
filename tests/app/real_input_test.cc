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

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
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
using testing::writeWholeFile;
using testing::XClient;

// The screen the program runs on, and what the desktop hands it.
struct Screen {
  // Xvfb's screen, WIDTHxHEIGHTxDEPTH.
  std::string size = "1600x1000x24";
  // GDK_SCALE, when set.
  std::string scale;
  // The desktop's text scaling as Xft/DPI (1024ths of a dot per inch),
  // served by xsettingsd, when set.
  int xftDpi = 0;
  // A data home below a regular file, where no settings can be saved until
  // the driver removes the file.
  bool unsavable = false;
  // A session bus of the program's own, without a notification server, so
  // that the desktop never shows its alert; its accessibility bus stays the
  // environment's, where the driver listens.
  bool noNotifications = false;
};

// The accessibility bus of the test environment's session.
std::string accessibilityBus() {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (session == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("no session bus: " + message);
  }
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
  g_object_unref(session);
  if (reply == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("no accessibility bus: " + message);
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::string found = address;
  g_variant_unref(reply);
  return found;
}

// A private bus on the tests' plain configuration, which can start no
// service of its own; its address is its first line of output.
std::unique_ptr<Launched> privateBus() {
  return std::make_unique<Launched>(
      std::vector<std::string>{
          "dbus-daemon",
          "--config-file=" + requiredEnv("GLOAMER_SOURCE_ROOT") + "/tests/support/system-bus.conf",
          "--nofork", "--print-address=1"},
      std::map<std::string, std::string>{});
}

// One run of the program with everything it talks to.
class RealInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // A system bus of this test's own: the stand-in GeoClue owns its name
    // there, where no other test looks for one.
    systemBus_ = privateBus();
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

    // The version record, as the build lays it beside the program.
    const fs::path data = bundle_.program().parent_path() / "data";
    fs::create_directory(data);
    fs::copy_file(fs::path(requiredEnv("GLOAMER_BUNDLE")).parent_path() / "data" / "version.json",
                  data / "version.json");
  }

  void TearDown() override { g_unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

  // Starts the display, the window manager and the program on it.
  void launch(const Screen& screen = {}) {
    screen_ = screen;
    display_ = std::make_unique<PrivateXServer>(screen.size);
    XClient x(display_->display());
    if (screen.xftDpi != 0) {
      writeWholeFile(dataHome_.path() / "xsettingsd.conf",
                     "Xft/DPI " + std::to_string(screen.xftDpi) + "\nNet/CursorBlink 0\n");
      settings_ = std::make_unique<Launched>(
          std::vector<std::string>{"xsettingsd", "-c",
                                   (dataHome_.path() / "xsettingsd.conf").string()},
          std::map<std::string, std::string>{{"DISPLAY", display_->display()}});
      const Atom selection = x.atom("_XSETTINGS_S0");
      ASSERT_TRUE(waitUntil([&] { return XGetSelectionOwner(x.display(), selection) != None; }))
          << settings_->err();
    }
    windowManager_ = std::make_unique<Launched>(
        std::vector<std::string>{"metacity", "--replace", "--sm-disable", "--no-composite"},
        std::map<std::string, std::string>{{"DISPLAY", display_->display()}});
    ASSERT_TRUE(waitUntil([&] { return x.windowManagerRuns(); })) << windowManager_->err();

    fs::path home = dataHome_.path();
    if (screen.unsavable) {
      writeWholeFile(home / "blocked", "x");
      home = home / "blocked" / "data";
    }
    settingsDir_ = home / "org.gloamer.gloamer";
    if (!screen.unsavable) {
      fs::create_directories(settingsDir_);
    }
    gchar* authority = nullptr;
    g_object_get(HttpsServer::clientTrust(), "anchors", &authority, nullptr);
    const std::string authorityFile = authority;
    g_free(authority);
    std::map<std::string, std::string> env{{"NO_AT_BRIDGE", "0"},
                                           {"DISPLAY", display_->display()},
                                           {"XDG_DATA_HOME", home.string()},
                                           {"DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress_},
                                           {"GLOAMER_TEST_FORECAST_URL", server_.baseUrl()},
                                           {"GLOAMER_TEST_FORECAST_CA", authorityFile}};
    if (!screen.scale.empty()) {
      env["GDK_SCALE"] = screen.scale;
    }
    if (screen.noNotifications) {
      sessionBus_ = privateBus();
      ASSERT_TRUE(waitUntil([&] { return !sessionBus_->outLines().empty(); }))
          << sessionBus_->err();
      env["DBUS_SESSION_BUS_ADDRESS"] = sessionBus_->outLines().front();
      env["AT_SPI_BUS_ADDRESS"] = accessibilityBus();
    }
    app_ = std::make_unique<Launched>(std::vector<std::string>{bundle_.program().string()}, env);
  }

  // Runs the driver's scenario to its end, answering the held lookup when
  // the driver says so; the app runs on, or (closed) has ended as a closed
  // window ends it. The program starts on the default screen unless the
  // test launched it on another.
  void drive(const std::string& scenario, bool closed = false) {
    if (!app_) {
      launch();
    }
    const std::string driver =
        requiredEnv("GLOAMER_SOURCE_ROOT") + "/tests/app/drive_real_input.py";
    Launched drive({"/usr/bin/python3", driver, scenario, std::to_string(app_->pid()),
                    settingsDir_.string(), screen_.scale.empty() ? "1" : screen_.scale},
                   {{"DISPLAY", display_->display()}});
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
    for (const std::string& line : app_->errLines()) {
      EXPECT_TRUE(std::any_of(expectedErr_.begin(), expectedErr_.end(),
                              [&](const std::string& start) { return line.starts_with(start); }))
          << app_->err();
    }
  }

  // How the lines that the program may write to its error output start.
  std::vector<std::string> expectedErr_;

  size_t lookups() const { return server_.requests().size(); }
  bool located() const { return geoclue_->received("Start"); }

 private:
  ScratchDir dataHome_;
  fs::path settingsDir_;
  Screen screen_;
  std::unique_ptr<PrivateXServer> display_;
  std::unique_ptr<Launched> settings_;
  std::unique_ptr<Launched> systemBus_;
  std::unique_ptr<Launched> sessionBus_;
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

// What a screen reader hears: each message once, however it comes on
// screen (sliding in, or in the place of another).
TEST_F(RealInput, EachMessageIsHeardOnce) { drive("heard-once"); }

// A save that fails is shown, as an alert heard once, for as long as saves
// fail, and goes with the first save that goes through.
TEST_F(RealInput, AFailedSaveStaysShownUntilASaveGoesThrough) {
  launch({.unsavable = true});
  expectedErr_ = {"Error saving preferences to disk: could not open the preferences",
                  "gloamer: unhandled error in a background operation: could not open the "
                  "preferences"};
  drive("failed-save");
}

// The alert the desktop did not show stays in the window, heard once as an
// alert, until the person dismisses it: by Escape, or by its button. While
// the person is at the window, no urgency hint is set; one that comes while
// they are at another window sets it until they click back into this one.
TEST_F(RealInput, TheWindowsAlertStaysUntilDismissedByEscapeOrItsButton) {
  launch({.noNotifications = true});
  expectedErr_ = {"gloamer: the sunset alert could not be shown: ",
                  "gloamer: unhandled error in a background operation: "};
  drive("lost-alert");
}

// On a screen smaller than the window's content, the window fits the
// screen and every control can be reached: Tab scrolls each into view, and
// the switch, last of all, takes a click there.
TEST_F(RealInput, EveryControlIsReachableAtScale2On1024x600) {
  launch({.size = "1024x600x24", .scale = "2"});
  drive("reach");
}
TEST_F(RealInput, EveryControlIsReachableAtScale2On1366x768) {
  launch({.size = "1366x768x24", .scale = "2"});
  drive("reach");
}
TEST_F(RealInput, EveryControlIsReachableWithLargeText2On1024x600) {
  launch({.size = "1024x600x24", .xftDpi = 2 * 96 * 1024});
  drive("reach");
}

// Right after start the keyboard is in Latitude; Ctrl+W and Ctrl+Q end the
// app as the window's close button does.
TEST_F(RealInput, CtrlWClosesTheWindow) { drive("ctrl+w", true); }
TEST_F(RealInput, CtrlQQuits) { drive("ctrl+q", true); }

}  // namespace
}  // namespace gloamer
