#pragma once

// The toolkit's frame for screens: an app root with its title and theme, a
// screen whose state object creates its widgets once and brings them in line
// with its fields in build(), and "change state and rebuild".

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "app/ui/banner_area.h"
#include "app/ui/snack_area.h"
#include "embedding/embedding.h"

namespace gloamer {

class ScreenState {
 public:
  ScreenState() = default;
  virtual ~ScreenState();
  ScreenState(const ScreenState&) = delete;
  ScreenState& operator=(const ScreenState&) = delete;

  // Called once, when the state joins the screen, before the first build.
  virtual void initState() {}
  // Called once, as soon as the screen's first frame has gone out: for work
  // that nothing in the first frame needs.
  virtual void afterFirstFrame() {}
  // Creates the screen's widgets, once.
  virtual GtkWidget* createContent() = 0;
  // Brings every widget's shown state in line with the fields.
  virtual void build() = 0;
  // Called once, when the state leaves the screen for good.
  virtual void dispose() {}

  // Runs change at once and queues one build before the next frame.
  void setState(const std::function<void()>& change);
  // Runs the queued build now, if one is queued (for tests).
  void flushBuild();

  // The app-wide transient-message area around this screen.
  SnackArea* snackArea() const { return snacks_; }
  // The app-wide banners for conditions that last; the screen places its
  // widget in its content, where the person looks first.
  BannerArea* bannerArea() const { return banners_; }

 private:
  friend class AppRoot;
  static gboolean runBuild(gpointer self);

  SnackArea* snacks_ = nullptr;
  BannerArea* banners_ = nullptr;
  guint buildSource_ = 0;
};

struct AppRootSettings {
  std::function<std::unique_ptr<ScreenState>()> home;
};

// The app root: owns the snack area and the home screen's state, lives inside
// a host container and tears the state down when the host goes away.
class AppRoot {
 public:
  AppRoot(GtkContainer* host, AppRootSettings settings);
  ~AppRoot();
  AppRoot(const AppRoot&) = delete;
  AppRoot& operator=(const AppRoot&) = delete;

  ScreenState* home() const { return state_.get(); }
  SnackArea* snackArea() const { return snacks_.get(); }
  BannerArea* bannerArea() const { return banners_.get(); }
  GtkWidget* widget() const { return snacks_->widget(); }

 private:
  AppRootSettings settings_;
  std::unique_ptr<ScreenState> state_;
  std::unique_ptr<SnackArea> snacks_;
  std::unique_ptr<BannerArea> banners_;
  // Waiting for the first frame, to call the state's afterFirstFrame.
  EmbeddingFirstFrameWait* firstFrame_ = nullptr;
};

// Ensures the toolkit binding is ready (GTK initialised, theme installed).
void ensureToolkitInitialized();

// Starts the UI in the runtime's host view with the given root; the root
// lives until the host is destroyed. Returns the root for tests.
AppRoot* runApp(GtkContainer* host, AppRootSettings settings);

}  // namespace gloamer
