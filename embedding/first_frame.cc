#include "embedding/embedding.h"

struct _EmbeddingFirstFrameWait {
  GdkFrameClock* clock;  // held while waiting for its first paint
  gulong paint_handler;
  guint idle;
  GSourceFunc callback;
  gpointer data;
  GDestroyNotify destroy;
};

namespace {

void finish(EmbeddingFirstFrameWait* wait) {
  if (wait->clock != nullptr) {
    // A window destroyed before its first paint has disposed of its clock,
    // and with it the handler.
    if (g_signal_handler_is_connected(wait->clock, wait->paint_handler)) {
      g_signal_handler_disconnect(wait->clock, wait->paint_handler);
    }
    g_clear_object(&wait->clock);
  }
  g_clear_handle_id(&wait->idle, g_source_remove);
  if (wait->destroy != nullptr) {
    wait->destroy(wait->data);
  }
  g_free(wait);
}

gboolean call(gpointer data) {
  auto* wait = static_cast<EmbeddingFirstFrameWait*>(data);
  wait->idle = 0;
  wait->callback(wait->data);
  finish(wait);
  return G_SOURCE_REMOVE;
}

void painted(GdkFrameClock* /*clock*/, gpointer data) {
  auto* wait = static_cast<EmbeddingFirstFrameWait*>(data);
  g_clear_signal_handler(&wait->paint_handler, wait->clock);
  g_clear_object(&wait->clock);
  // The frame reaches the display as the main loop turns after the paint.
  wait->idle = g_idle_add(call, wait);
}

}  // namespace

EmbeddingFirstFrameWait* embedding_after_first_frame(GtkWidget* widget, GSourceFunc callback,
                                                     gpointer data, GDestroyNotify destroy) {
  auto* wait = g_new0(EmbeddingFirstFrameWait, 1);
  wait->callback = callback;
  wait->data = data;
  wait->destroy = destroy;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (clock == nullptr) {
    call(wait);
    return nullptr;
  }
  wait->clock = GDK_FRAME_CLOCK(g_object_ref(clock));
  wait->paint_handler = g_signal_connect(clock, "after-paint", G_CALLBACK(painted), wait);
  return wait;
}

void embedding_cancel_after_first_frame(EmbeddingFirstFrameWait* wait) {
  if (wait != nullptr) {
    finish(wait);
  }
}
