#include "app/ui/text_warmup.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "app/ui/theme.h"

namespace gloamer::theme {

namespace {

constexpr char kWarmedMap[] = "gloamer-warmed-font-map";

// One warm-up: made on the UI thread, the worker's alone while it runs, and
// the main loop's once the worker has handed it back.
struct Warmup {
  std::vector<TextFace> faces;
  std::string characters;
  std::vector<cairo_font_options_t*> options;
  double dpi = 96;
  PangoLanguage* language = nullptr;
  PangoFontMap* map = nullptr;
  // What the map goes to on the UI thread; gone once the app's root has
  // taken what there was, or gone without.
  GWeakRef receiver;

  explicit Warmup(GObject* to) { g_weak_ref_init(&receiver, to); }
  ~Warmup() {
    for (cairo_font_options_t* each : options) {
      cairo_font_options_destroy(each);
    }
    g_clear_object(&map);
    g_weak_ref_clear(&receiver);
  }
  Warmup(const Warmup&) = delete;
  Warmup& operator=(const Warmup&) = delete;
};

// The UI thread's end of the warm-up, while the root has yet to look; another
// warm-up starts only once it has.
GObject* receiver = nullptr;

// Each character of text once, in the order they first come.
std::string distinctCharacters(const std::string& text) {
  std::set<gunichar> seen;
  std::string out;
  for (const char* at = text.c_str(); *at != '\0'; at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    if (seen.insert(c).second) {
      char utf8[6];
      out.append(utf8, static_cast<size_t>(g_unichar_to_utf8(c, utf8)));
    }
  }
  return out;
}

void warmFace(PangoContext* context, const TextFace& face, const Warmup& warmup) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string(kTextFamily);
  pango_font_description_set_weight(font, static_cast<PangoWeight>(face.weight));
  // As the toolkit turns a style's size into pixels.
  pango_font_description_set_absolute_size(
      font, std::round(face.points * warmup.dpi / 72.0 * PANGO_SCALE));
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, warmup.characters.c_str(), -1);
  // Measuring shapes the text and keeps each glyph's extents with its font.
  // Drawing would also keep each glyph's image, but drawing into an image
  // surface brings in a backend the window never uses: it cost more memory
  // than it saved time.
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
}

// On the UI thread: the map to the receiver, if there still is one.
gboolean deliver(gpointer data) {
  auto* warmup = static_cast<Warmup*>(data);
  if (auto* to = static_cast<GObject*>(g_weak_ref_get(&warmup->receiver))) {
    g_object_set_data_full(to, kWarmedMap, std::exchange(warmup->map, nullptr), g_object_unref);
    g_object_unref(to);
  }
  return G_SOURCE_REMOVE;
}

gpointer warm(gpointer data) {
  auto* warmup = static_cast<Warmup*>(data);
  PangoContext* context = pango_font_map_create_context(warmup->map);
  pango_context_set_language(context, warmup->language);
  pango_cairo_context_set_resolution(context, warmup->dpi);
  for (const cairo_font_options_t* options : warmup->options) {
    pango_cairo_context_set_font_options(context, options);
    for (const TextFace& face : warmup->faces) {
      warmFace(context, face, *warmup);
    }
  }
  g_object_unref(context);
  // Ahead of the app's start, which the main loop runs at a lower priority.
  g_idle_add_full(
      G_PRIORITY_HIGH, deliver, warmup, +[](gpointer done) { delete static_cast<Warmup*>(done); });
  return nullptr;
}

}  // namespace

std::vector<TextFace> typeScaleFaces() {
  std::vector<TextFace> faces;
  for (const TextStyle& style : kTypeScale) {
    const TextFace face{style.points, style.weight};
    if (std::find(faces.begin(), faces.end(), face) == faces.end()) {
      faces.push_back(face);
    }
  }
  return faces;
}

void startTextWarmup(GdkScreen* screen, const std::vector<TextFace>& faces,
                     const std::string& texts, const cairo_font_options_t* options) {
  if (receiver != nullptr) {
    return;
  }
  receiver = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  auto* warmup = new Warmup(receiver);
  warmup->faces = faces;
  warmup->characters = distinctCharacters(texts);
  const cairo_font_options_t* desktop = gdk_screen_get_font_options(screen);
  cairo_font_options_t* text = options != nullptr   ? cairo_font_options_copy(options)
                               : desktop != nullptr ? cairo_font_options_copy(desktop)
                                                    : cairo_font_options_create();
  cairo_font_options_t* labels = fieldLabelFontOptions(text);
  warmup->options.push_back(text);
  if (cairo_font_options_equal(labels, text)) {
    cairo_font_options_destroy(labels);
  } else {
    warmup->options.push_back(labels);
  }
  const double resolution = gdk_screen_get_resolution(screen);
  warmup->dpi = resolution > 0 ? resolution : 96.0;
  warmup->language = gtk_get_default_language();
  warmup->map = pango_cairo_font_map_new();
  g_thread_unref(g_thread_new("text-warmup", warm, warmup));
}

void adoptWarmedFonts(GtkWidget* root) {
  if (receiver == nullptr) {
    return;
  }
  auto* map = static_cast<PangoFontMap*>(g_object_steal_data(receiver, kWarmedMap));
  // From here on a map that comes back finds no one to take it.
  g_clear_object(&receiver);
  if (map == nullptr) {
    return;
  }
  gtk_widget_set_font_map(root, map);
  g_object_unref(map);
  // Fonts installed or removed reach the toolkit's map, which then serves
  // root too.
  g_signal_connect_object(
      gtk_settings_get_for_screen(gtk_widget_get_screen(root)), "notify::gtk-fontconfig-timestamp",
      G_CALLBACK(+[](GObject*, GParamSpec*, gpointer widget) {
        gtk_widget_set_font_map(GTK_WIDGET(widget), pango_cairo_font_map_get_default());
      }),
      root, G_CONNECT_AFTER);
}

bool warmedFontsReady() {
  return receiver != nullptr && g_object_get_data(receiver, kWarmedMap) != nullptr;
}

}  // namespace gloamer::theme
