#include "app/ui/app_shell.h"

#include <malloc.h>

#include "app/ui/text_warmup.h"
#include "app/ui/theme.h"
#include "app/ui/window_keys.h"
#include "embedding/embedding.h"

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
  banners_ = std::make_unique<BannerArea>();
  state_->banners_ = banners_.get();
  gtk_container_add(GTK_CONTAINER(snacks_->widget()), state_->createContent());
  state_->snacks_ = snacks_.get();
  state_->initState();
  theme::followDesktopFontOptions(snacks_->widget());
  gtk_widget_show_all(snacks_->widget());
  state_->build();
  installWindowKeys(snacks_->widget());
  firstFrame_ = embedding_after_first_frame(
      GTK_WIDGET(host),
      +[](gpointer self) {
        auto* root = static_cast<AppRoot*>(self);
        root->firstFrame_ = nullptr;
        root->state_->afterFirstFrame();
        // The start's freed heap (the style sheets' parsing, the first
        // layouts and drawing) goes back to the system once the frame's own
        // finishing has run: the allocator would keep its pages resident for
        // the rest of the day. Measured: 0.2 MiB of the heap.
        g_idle_add_full(
            G_PRIORITY_LOW,
            +[](gpointer) {
              malloc_trim(0);
              return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

AppRoot::~AppRoot() {
  embedding_cancel_after_first_frame(firstFrame_);
  state_->dispose();
  state_.reset();
  banners_.reset();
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
