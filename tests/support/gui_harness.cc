/*
 * Runs the app in a real GTK window inside the test process and lets a test wait for it, search
 * its widgets and capture its error output. Waiting is done by turning the default main context on
 * the calling thread, so callbacks run only while a test pumps. AppWindow points the data home at
 * its directory before it builds the app, then pumps until the app's root widget is mapped.
 */
#include "tests/support/gui_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "app/settings/preference_store.h"
#include "app/shell/gloamer_app.h"
#include "app/shell/services.h"
#include "tests/support/fixed_clock.h"

namespace gloamer::testing {

bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // One last look, since the condition may have come true after the loop tested it.
      return pred();
    }
    if (!g_main_context_iteration(nullptr, FALSE)) {
      // Nothing was ready to dispatch, so a 1 ms sleep keeps the wait from spinning.
      g_usleep(1000);
    }
  }
  return true;
}

void pumpFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // The predicate is the deadline itself; the doubled timeout is only a backstop, so 10 ms ends
  // after about 10 ms, not 20.
  pumpUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, duration * 2);
}

GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches) {
  if (matches(root)) {
    return root;
  }
  if (!GTK_IS_CONTAINER(root)) {
    return nullptr;
  }
  GtkWidget* found = nullptr;
  std::pair<const std::function<bool(GtkWidget*)>*, GtkWidget**> context(&matches, &found);
  // forall also visits a container's internal children, which foreach leaves out.
  gtk_container_forall(
      GTK_CONTAINER(root),
      +[](GtkWidget* child, gpointer data) {
        auto* ctx = static_cast<decltype(context)*>(data);
        // The traversal cannot be stopped early, so once a match is stored the remaining children
        // are skipped here.
        if (*ctx->second == nullptr) {
          *ctx->second = findWidget(child, *ctx->first);
        }
      },
      &context);
  return found;
}

GtkWidget* findByAccessibleName(GtkWidget* root, const std::string& name) {
  return findWidget(root, [&name](GtkWidget* widget) {
    const char* own = atk_object_get_name(gtk_widget_get_accessible(widget));
    return own != nullptr && name == own;
  });
}

GtkWidget* findLabel(GtkWidget* root, const std::string& text) {
  return findWidget(root, [&text](GtkWidget* widget) {
    return GTK_IS_LABEL(widget) && text == gtk_label_get_text(GTK_LABEL(widget));
  });
}

bool paintsAFrame(GtkWidget* widget) {
  // The window's clock: a widget not yet shown has none of its own.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(gtk_widget_get_toplevel(widget));
  if (clock == nullptr) {
    return false;
  }
  bool painted = false;
  const gulong handler = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  gtk_widget_queue_draw(widget);
  const bool done = pumpUntil([&] { return painted; });
  // The handler holds the address of a local, so it must go before returning, also after a
  // timeout.
  g_signal_handler_disconnect(clock, handler);
  return done;
}

CapturedStderr::CapturedStderr() : saved_(dup(STDERR_FILENO)) {
  // Text buffered before the capture still belongs to the real stderr, so it is flushed before the
  // descriptor is switched.
  std::fflush(stderr);
  const int file = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved_ < 0 || file < 0 || dup2(file, STDERR_FILENO) < 0) {
    std::perror("cannot capture stderr");
    std::abort();
  }
  close(file);
}

CapturedStderr::~CapturedStderr() {
  std::fflush(stderr);
  // The flush above sends pending text to the file; only after the real descriptor is back can the
  // captured text be replayed to it.
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  const std::string captured = text();
  std::fwrite(captured.data(), 1, captured.size(), stderr);
}

std::string CapturedStderr::text() const {
  std::fflush(stderr);
  return readWholeFile(dir_ / "stderr").value_or("");
}

Services boundServices() {
  Services bound;
  bindServices(bound, defaultServiceBindings());
  return bound;
}

AppWindow::AppWindow(const std::optional<std::filesystem::path>& dataHome, Services services)
    : services_(std::move(services)), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  services_.clock = &testing::testClock();
  if (!dataHome) {
    ownDataHome_ = std::make_unique<ScratchDir>();
  }
  dataHomePath_ = dataHome ? *dataHome : ownDataHome_->path();
  // Must be set before the app is built below. Being declared last, it is also destroyed first,
  // before the directory it names is removed.
  dataHome_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", dataHomePath_.string());
  gtk_window_set_default_size(window_, 1280, 720);
  gtk_widget_show(GTK_WIDGET(window_));
  ensureToolkitInitialized();
  root_ = runApp(GTK_CONTAINER(window_), GloamerApp(services_).build());
  pumpUntil([this] { return gtk_widget_get_mapped(root_->widget()); });
}

AppWindow::~AppWindow() {
  gtk_widget_destroy(GTK_WIDGET(window_));
  // Lets work left pending by the destroy run while the services and the data home still exist.
  pumpFor(std::chrono::milliseconds(10));
}

GtkWidget* AppWindow::find(const std::string& accessibleName) const {
  return findByAccessibleName(GTK_WIDGET(window_), accessibleName);
}

// A path below a regular file fails even for root, which permission bits would not ensure.
UnsavableSettings::UnsavableSettings() { writeWholeFile(scratch_.path() / "file", "x"); }

std::filesystem::path AppWindow::settingsFile() const {
  return dataHomePath_ / programName() / PreferenceStore::kFileName;
}

}  // namespace gloamer::testing
