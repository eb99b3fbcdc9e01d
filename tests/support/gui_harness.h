#pragma once

// Helpers for tests that drive the app in a real window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/home_screen/home_screen.h"
#include "app/shell/services.h"
#include "app/ui/app_shell.h"
#include "app/ui/banner_area.h"
#include "app/ui/snack_area.h"
#include "tests/support/scratch.h"

namespace gloamer::testing {

// Runs the main loop until pred holds or the timeout passes; returns pred().
bool pumpUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the main loop for the given time.
void pumpFor(std::chrono::milliseconds duration);

// A fresh set of the platform services, as the registration step binds them.
Services boundServices();

// A 1280 x 720 window with the app running in it, as the launcher makes it.
// Each window is a fresh start of the app, handed services of its own (by
// default a fresh bound set), whose preference store works over dataHome
// (XDG_DATA_HOME while the window lives), by default an empty directory of the
// window's own.
class AppWindow {
 public:
  explicit AppWindow(const std::optional<std::filesystem::path>& dataHome = std::nullopt,
                     Services services = boundServices());
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  GtkWindow* window() const { return window_; }
  Services& services() { return services_; }
  AppRoot* root() const { return root_; }
  HomeScreenState& state() const { return *static_cast<HomeScreenState*>(root_->home()); }

  // The first widget below the window whose accessible name is name.
  GtkWidget* find(const std::string& accessibleName) const;

  // The settings file of this window's store. No application is registered
  // in a test program, so its directory is named after the program.
  std::filesystem::path settingsFile() const;

 private:
  // First: the services outlive the app in the window.
  Services services_;
  GtkWindow* window_;
  AppRoot* root_ = nullptr;
  std::unique_ptr<ScratchDir> ownDataHome_;
  std::filesystem::path dataHomePath_;
  std::unique_ptr<ScopedEnv> dataHome_;
};

// A data home below a regular file, where no preference directory can be
// made: the load changes nothing and says nothing, and every save fails at
// its opening.
class UnsavableSettings {
 public:
  UnsavableSettings();
  std::filesystem::path path() const { return scratch_.path() / "file" / "data"; }

 private:
  ScratchDir scratch_;
};

// Waits until the window of widget paints a frame begun after this call: the
// main loop answers, and the window is laid out as it now stands.
bool paintsAFrame(GtkWidget* widget);

// Sends the process's error output to a file while this lives, and on to the
// real one afterwards, so that nothing written there is lost.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // What was written so far.
  std::string text() const;

 private:
  ScratchDir dir_;
  int saved_;
};

// Whether a message too long to show whole is shown at once: the snack area
// holds at most SnackArea::kMaxShownChars characters, the message's start
// and then "…", laid out in a frame the window paints; the error output
// holds the whole message on a line.
::testing::AssertionResult showsCutShort(const SnackArea& snacks, const std::string& message,
                                         const CapturedStderr& stderrText);

// Whether the banners show one condition alone, a save that failed at its
// opening ("Error saving preferences to disk: could not open the
// preferences..."), which the person cannot dismiss.
::testing::AssertionResult showsTheFailedSaveAlone(const BannerArea& banners);

// Finds root or the first widget below it, depth first, that matches;
// nullptr when there is none.
GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches);

// Finds a widget below root by accessible name; nullptr when there is none.
GtkWidget* findByAccessibleName(GtkWidget* root, const std::string& name);

// Finds a label below root that shows text; nullptr when there is none.
GtkWidget* findLabel(GtkWidget* root, const std::string& text);

}  // namespace gloamer::testing
