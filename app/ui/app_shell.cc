#include "app/ui/app_shell.h"

#include "app/ui/text_warmup.h"
#include "app/ui/theme.h"
#include "app/ui/window_keys.h"

namespace gloamer {

ScreenState::~ScreenState() {
  if (buildSource_ != 0) {
    g_source_remove(buildSource_);
  }
}

void ScreenState::setState(const std::function<void()>& change) {
  change();
  if (buildSource_ == 0) {
    // High-idle priority runs before GTK's layout and paint of the next frame.
    buildSource_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &ScreenState::runBuild, this, nullptr);
  }
}

void ScreenState::flushBuild() {
  if (buildSource_ != 0) {
    g_source_remove(buildSource_);
    buildSource_ = 0;
    build();
  }
}

gboolean ScreenState::runBuild(gpointer self) {
  auto* state = static_cast<ScreenState*>(self);
  state->buildSource_ = 0;
  state->build();
  return G_SOURCE_REMOVE;
}

AppRoot::AppRoot(GtkContainer* host, AppRootSettings settings) : settings_(std::move(settings)) {
  state_ = settings_.home();
  // The root goes into its window before the content goes into it, and all
  // of it is shown at once: cheaper for the toolkit to style than a whole
  // tree added to a window already on screen.
  snacks_ = std::make_unique<SnackArea>();
  theme::adoptWarmedFonts(snacks_->widget());
  gtk_style_context_add_class(gtk_widget_get_style_context(snacks_->widget()), "gloamer-root");
  gtk_container_add(host, snacks_->widget());
  gtk_container_add(GTK_CONTAINER(snacks_->widget()), state_->createContent());
  state_->snacks_ = snacks_.get();
  state_->initState();
  theme::followDesktopFontOptions(snacks_->widget());
  gtk_widget_show_all(snacks_->widget());
  state_->build();
  installWindowKeys(snacks_->widget());
  callAfterFirstFrame(GTK_WIDGET(host));
}

void AppRoot::callAfterFirstFrame(GtkWidget* host) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(host);
  if (clock == nullptr) {
    // Not on screen: there is no first frame to wait for.
    state_->afterFirstFrame();
    return;
  }
  clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
  paintHandler_ =
      g_signal_connect(clock_, "after-paint", G_CALLBACK(&AppRoot::firstFramePainted), this);
}

void AppRoot::firstFramePainted(GdkFrameClock* /*clock*/, gpointer self) {
  auto* root = static_cast<AppRoot*>(self);
  g_clear_signal_handler(&root->paintHandler_, root->clock_);
  g_clear_object(&root->clock_);
  // The frame reaches the display as the main loop turns after the paint.
  root->afterFrameSource_ = g_idle_add(
      +[](gpointer data) {
        auto* r = static_cast<AppRoot*>(data);
        r->afterFrameSource_ = 0;
        r->state_->afterFirstFrame();
        return G_SOURCE_REMOVE;
      },
      root);
}

AppRoot::~AppRoot() {
  if (clock_ != nullptr) {
    // A window destroyed before its first paint has disposed of its clock,
    // and with it the handler.
    if (g_signal_handler_is_connected(clock_, paintHandler_)) {
      g_signal_handler_disconnect(clock_, paintHandler_);
    }
    g_clear_object(&clock_);
  }
  g_clear_handle_id(&afterFrameSource_, g_source_remove);
  state_->dispose();
  state_.reset();
}

void ensureToolkitInitialized() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return;
  }
  theme::install();
}

AppRoot* runApp(GtkContainer* host, AppRootSettings settings) {
  auto* root = new AppRoot(host, std::move(settings));
  // The root goes with its host: the state is disposed when the UI is torn down.
  g_signal_connect_swapped(host, "destroy",
                           G_CALLBACK(+[](gpointer r) { delete static_cast<AppRoot*>(r); }), root);
  return root;
}

}  // namespace gloamer
