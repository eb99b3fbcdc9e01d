// Drives the launcher from outside, as its user and the desktop do: command
// lines, windows on an X server of the test's own, the close request a window
// manager sends, and what the program writes and returns.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "tests/support/bundle_harness.h"

namespace gloamer::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

class Launcher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<PrivateXServer>();
    x_ = std::make_unique<XClient>(server_->display());
  }
  static void TearDownTestSuite() {
    x_.reset();
    server_.reset();
  }

  static std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    extra["DISPLAY"] = server_->display();
    return extra;
  }

  static std::string fakeApp() { return requiredEnv("GLOAMER_TEST_FAKE_APP"); }

  // The program's one window once it is shown; 0 when none shows up.
  static Window waitForWindow(const Launched& program) {
    std::vector<Window> windows;
    waitUntil([&] {
      windows = x_->visibleWindowsOf(program.pid());
      return !windows.empty() || !program.running();
    });
    EXPECT_EQ(windows.size(), 1U) << program.err();
    return windows.empty() ? 0 : windows.front();
  }

  static void waitForLine(const Launched& program, const std::string& prefix) {
    EXPECT_TRUE(waitUntil([&] {
      return program.out().find(prefix) != std::string::npos || !program.running();
    })) << program.out();
  }

  static void closeAndExpectStatusZero(Launched& program, Window window) {
    x_->requestClose(window);
    ASSERT_TRUE(program.waitForExit());
    EXPECT_TRUE(program.exitedNormally());
    EXPECT_EQ(program.exitStatus(), 0) << program.err();
  }

  static std::unique_ptr<PrivateXServer> server_;
  static std::unique_ptr<XClient> x_;
};

std::unique_ptr<PrivateXServer> Launcher::server_;
std::unique_ptr<XClient> Launcher::x_;

TEST_F(Launcher, HandsTheAppEveryArgumentAfterTheProgramNameAndNothingElse) {
  const TestBundle bundle(fakeApp());
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a", "b"},
      // Options are the app's too: neither GIO nor GTK may consume them.
      {"--help", "", "x y", "--display=:99"},
  };
  for (const auto& arguments : cases) {
    std::vector<std::string> argv = {bundle.program().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Launched program(argv, env({{"GLOAMER_FAKE_APP_QUIT", "1"}}));
    ASSERT_TRUE(program.waitForExit());

    std::vector<std::string> expected = {
        "fake-app: register",
        "fake-app: main, " + std::to_string(arguments.size()) + " arguments, view focused",
    };
    for (const auto& argument : arguments) {
      expected.push_back("fake-app: argument [" + argument + "]");
    }
    auto lines = program.outLines();
    lines.resize(std::min(lines.size(), expected.size()));
    EXPECT_THAT(lines, ElementsAreArray(expected)) << program.out();
    EXPECT_TRUE(program.exitedNormally());
    EXPECT_EQ(program.exitStatus(), 0) << program.err();
  }
}

// What the window manager announces decides between a header bar and the
// window manager's own title bar.
TEST_F(Launcher, ChoosesTheTitleBarByTheWindowManagerAndClosesWithStatusZero) {
  struct Case {
    const char* desktop;
    bool announceWindowManager;
    std::optional<std::string> name;
    bool headerBar;
  };
  const Case cases[] = {
      {"no window manager", false, std::nullopt, false},
      {"GNOME Shell", true, "GNOME Shell", true},
      {"another window manager", true, "Openbox", false},
      {"a window manager without a name", true, std::nullopt, false},
      {"a name that only starts like it", true, "GNOME Shell 2", false},
  };
  const TestBundle bundle(fakeApp());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop);
    std::optional<StandInWindowManager> wm;
    if (c.announceWindowManager) {
      wm.emplace(*x_, c.name);
    }
    Launched program({bundle.program().string()}, env());
    const Window window = waitForWindow(program);
    ASSERT_NE(window, 0U);
    waitForLine(program, "fake-app: window");

    const auto lines = program.outLines();
    ASSERT_EQ(lines.size(), 4U) << program.out();
    EXPECT_EQ(lines[2], "fake-app: window title [gloamer] view 1280x720");
    EXPECT_EQ(lines[3], c.headerBar ? "fake-app: header bar [gloamer] close button on visible yes"
                                    : "fake-app: no title bar of its own");

    // The window manager's title bar goes around the 1280 x 720 window; a
    // header bar is drawn inside it, above the view.
    const auto [width, height] = x_->size(window);
    if (c.headerBar) {
      EXPECT_GE(width, 1280);
      EXPECT_GT(height, 720);
    } else {
      EXPECT_EQ(width, 1280);
      EXPECT_EQ(height, 720);
    }
    EXPECT_EQ(x_->textProperty(window, "_NET_WM_NAME"), "gloamer");
    // A header bar means the client draws its own decorations and asks the
    // window manager for none (Motif hints: flags, functions, decorations...).
    const auto motif = x_->cardinalProperty(window, "_MOTIF_WM_HINTS");
    const bool noDecorations =
        motif && motif->size() >= 3 && ((*motif)[0] & 2) != 0 && (*motif)[2] == 0;
    EXPECT_EQ(noDecorations, c.headerBar);

    closeAndExpectStatusZero(program, window);
  }
}

TEST_F(Launcher, ASecondStartOpensASecondIndependentWindow) {
  const TestBundle bundle(fakeApp());
  Launched first({bundle.program().string()}, env());
  const Window firstWindow = waitForWindow(first);
  Launched second({bundle.program().string()}, env());
  const Window secondWindow = waitForWindow(second);
  ASSERT_NE(firstWindow, 0U);
  ASSERT_NE(secondWindow, 0U);
  EXPECT_NE(firstWindow, secondWindow);
  // Each instance ran the app itself; none handed over to the other.
  waitForLine(second, "fake-app: window");
  EXPECT_THAT(second.out(), HasSubstr("fake-app: main"));

  closeAndExpectStatusZero(first, firstWindow);
  EXPECT_TRUE(second.running());
  EXPECT_THAT(x_->visibleWindowsOf(second.pid()), ElementsAre(secondWindow));
  closeAndExpectStatusZero(second, secondWindow);
}

// With a non-unique application GIO has no registration failure that can be
// caused from outside the process (an unreachable session bus, for one, only
// makes it go on without D-Bus), so the failure is injected by a preload.
TEST_F(Launcher, FailedRegistrationLogsOneWarningAndExitsWithOneWithoutAWindow) {
  const TestBundle bundle(fakeApp());
  Launched program({bundle.program().string(), "a"},
                   env({{"LD_PRELOAD", requiredEnv("GLOAMER_TEST_FAIL_REGISTER")}}));
  ASSERT_TRUE(program.waitForExit());
  EXPECT_TRUE(program.exitedNormally());
  EXPECT_EQ(program.exitStatus(), 1);
  // The default domain shows as no domain before the level.
  const auto errLines = program.errLines();
  ASSERT_EQ(errLines.size(), 1U) << program.err();
  EXPECT_THAT(errLines[0],
              MatchesRegex(R"(\*\* \(org\.gloamer\.gloamer:[0-9]+\): WARNING \*\*: )"
                           R"([0-9:.]+: Failed to register: injected registration failure)"));
  // No activation: the app was never loaded, so no window was made.
  EXPECT_THAT(program.out(), IsEmpty());
}

TEST_F(Launcher, ABrokenAppLibraryIsOneLineAndAFailureStatusNotACrash) {
  struct Case {
    const char* what;
    std::optional<std::string> library;  // none: no app library at all
    const char* says;
  };
  ScratchDir scratch;
  const auto notALibrary = scratch.path() / "notes.txt";
  std::ofstream(notALibrary) << "not a shared library\n";
  const Case cases[] = {
      {"missing", std::nullopt, "cannot load the app library"},
      {"not a library", notALibrary.string(), "cannot load the app library"},
      {"without its entry point", requiredEnv("GLOAMER_TEST_FAKE_APP_NO_MAIN"),
       "lacks its entry points"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TestBundle bundle(c.library);
    Launched program({bundle.program().string()}, env());
    ASSERT_TRUE(program.waitForExit());
    ASSERT_TRUE(program.exitedNormally()) << "ended by a signal";
    EXPECT_NE(program.exitStatus(), 0);
    const auto errLines = program.errLines();
    ASSERT_EQ(errLines.size(), 1U) << program.err();
    EXPECT_THAT(errLines[0], ::testing::StartsWith("gloamer: "));
    EXPECT_THAT(errLines[0], HasSubstr(c.says));
    EXPECT_THAT(errLines[0], HasSubstr(bundle.appLibrary().string()));
    // Nothing of a half-loaded app runs.
    EXPECT_THAT(program.out(), IsEmpty());
  }
}

// The bundle as built, with the real app and its services on the test
// environment's buses.
TEST_F(Launcher, TheBuiltBundleStartsQuietlyAndClosesWithStatusZero) {
  Launched program({requiredEnv("GLOAMER_BUNDLE")}, env());
  const Window window = waitForWindow(program);
  ASSERT_NE(window, 0U);
  EXPECT_EQ(x_->size(window), std::make_pair(1280, 720));
  EXPECT_EQ(x_->textProperty(window, "_NET_WM_NAME"), "gloamer");
  closeAndExpectStatusZero(program, window);
  // Other components may print their own diagnostics; the launcher, the
  // runtime and the service bindings print nothing when all goes well.
  for (const auto& line : program.errLines()) {
    EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("gloamer:")));
    EXPECT_THAT(line, ::testing::Not(HasSubstr("could not register")));
    EXPECT_THAT(line, ::testing::Not(HasSubstr("Failed to register")));
  }
}

// Task switchers read the window's icon from _NET_WM_ICON (width, height,
// then the pixels). Data directories with the icon theme and the MIME
// database but without any installed copy of the icon leave only the build
// tree's own to find.
TEST_F(Launcher, TheBuiltBundleShowsTheApplicationIcon) {
  ScratchDir data;
  const auto hicolor = data.path() / "icons" / "hicolor";
  std::filesystem::create_directories(hicolor);
  std::filesystem::copy_file("/usr/share/icons/hicolor/index.theme", hicolor / "index.theme");
  // The image loaders tell an SVG by the MIME database.
  std::filesystem::create_directory_symlink("/usr/share/mime", data.path() / "mime");
  Launched program({requiredEnv("GLOAMER_BUNDLE")}, env({{"XDG_DATA_DIRS", data.path().string()},
                                                         {"XDG_DATA_HOME", data.path().string()}}));
  const Window window = waitForWindow(program);
  ASSERT_NE(window, 0U);
  std::optional<std::vector<long>> icon;
  waitUntil([&] { return (icon = x_->cardinalProperty(window, "_NET_WM_ICON")).has_value(); });
  ASSERT_TRUE(icon.has_value()) << "no _NET_WM_ICON\n" << program.err();
  ASSERT_GE(icon->size(), 2U);
  EXPECT_GT((*icon)[0], 0);
  EXPECT_GT((*icon)[1], 0);
  EXPECT_GT(icon->size(), 2U);
  closeAndExpectStatusZero(program, window);
}

}  // namespace
}  // namespace gloamer::testing
