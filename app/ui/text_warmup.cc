/*
 * Loads the window's fonts ahead of use, by measuring sample text on a worker thread in the sizes
 * and weights that the style sheet names. startTextWarmup gathers the inputs into a job with a
 * font map of its own, and the worker fills that map. adoptWarmedFonts later gives the map to the
 * root widget if the work is done, and otherwise abandons the job without waiting. Two flags under
 * a lock settle which thread deletes the job.
 */
#include "app/ui/text_warmup.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/ui/theme.h"

namespace gloamer::theme {

namespace {

// The characters of the window's texts: it is written in English.
constexpr char kRepertoire[] =
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

constexpr int kRegular = 400;

// A declaration's value in a rule's text, or an empty string.
std::string declaration(const std::string& rule, const char* property) {
  const std::string key = std::string(property) + ":";
  for (size_t at = rule.find(key); at != std::string::npos; at = rule.find(key, at + 1)) {
    // Only a whole property name: "font-size:" is no part of "x-font-size:".
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(rule[at - 1])) || rule[at - 1] == '-')) {
      continue;
    }
    const size_t start = at + key.size();
    const size_t end = rule.find(';', start);
    // The last declaration of a rule may lack its semicolon; the value then runs to the rule's
    // end.
    std::string value = rule.substr(start, end == std::string::npos ? end : end - start);
    // For a value of blanks alone this erases everything, and the next erase, from npos + 1 = 0,
    // leaves the empty string as it is.
    value.erase(0, value.find_first_not_of(" \t\n"));
    value.erase(value.find_last_not_of(" \t\n") + 1);
    return value;
  }
  return {};
}

// "10.5pt" or "14px" in points; 0 for any other form.
double points(const std::string& size) {
  char* unit = nullptr;
  const double value = std::strtod(size.c_str(), &unit);
  // No number was read, as in "large", or it is of no use as a size.
  if (unit == size.c_str() || value <= 0) {
    return 0;
  }
  if (std::strcmp(unit, "pt") == 0) {
    return value;
  }
  if (std::strcmp(unit, "px") == 0) {
    // CSS has 96 px and 72 pt to the inch, so 14px is 10.5 points.
    return value * 72.0 / 96.0;
  }
  return 0;
}

int weight(const std::string& value) {
  if (value.empty() || value == "normal") {
    return kRegular;
  }
  if (value == "bold") {
    return 700;
  }
  // atoi gives 0 for a word such as "lighter", which then counts as regular.
  const int number = std::atoi(value.c_str());
  return number > 0 ? number : kRegular;
}

// One warm-up job. Once the thread runs, the main thread leaves everything but the lock and the
// flags alone until finished is set.
struct Warmup {
  std::vector<TextFace> faces;
  std::vector<cairo_font_options_t*> options;
  double dpi = 96;
  PangoLanguage* language = nullptr;
  PangoFontMap* map = nullptr;

  GMutex lock;
  bool finished = false;   // under lock
  bool abandoned = false;  // under lock

  Warmup() { g_mutex_init(&lock); }
  ~Warmup() {
    for (cairo_font_options_t* each : options) {
      cairo_font_options_destroy(each);
    }
    g_clear_object(&map);
    g_mutex_clear(&lock);
  }
  Warmup(const Warmup&) = delete;
  Warmup& operator=(const Warmup&) = delete;
};

// Touched by the main thread only.
Warmup* pending = nullptr;

void warmFace(PangoContext* context, const TextFace& face, double dpi) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string(kTextFamily);
  // The size set next is absolute, in Pango units of 1/1024 px, so the context's resolution is not
  // applied again: 10.5 points at 96 dpi become 14 * 1024 = 14336.
  pango_font_description_set_weight(font, static_cast<PangoWeight>(face.weight));
  // As the toolkit turns a style's size into pixels.
  pango_font_description_set_absolute_size(font,
                                           std::round(face.points * dpi / 72.0 * PANGO_SCALE));
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, kRepertoire, -1);
  // Measuring shapes the text and keeps each glyph's extents with its font.
  // Drawing would also keep each glyph's image, but drawing into an image
  // surface brings in a backend the window never uses: it cost more memory
  // than it saved time.
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
}

gpointer warm(gpointer data) {
  auto* warmup = static_cast<Warmup*>(data);
  PangoContext* context = pango_font_map_create_context(warmup->map);
  pango_context_set_language(context, warmup->language);
  pango_cairo_context_set_resolution(context, warmup->dpi);
  for (const cairo_font_options_t* options : warmup->options) {
    // Font options affect which font is loaded, so the faces are measured again under each set.
    pango_cairo_context_set_font_options(context, options);
    for (const TextFace& face : warmup->faces) {
      warmFace(context, face, warmup->dpi);
    }
  }
  g_object_unref(context);

  g_mutex_lock(&warmup->lock);
  warmup->finished = true;
  // Copied under the lock: if the job is not abandoned, the main thread may delete it as soon as
  // the lock is free, so it must not be touched after that.
  const bool abandoned = warmup->abandoned;
  g_mutex_unlock(&warmup->lock);
  if (abandoned) {
    delete warmup;
  }
  return nullptr;
}

}  // namespace

std::vector<TextFace> textFaces(const char* styleSheet) {
  std::string sheet(styleSheet);
  // Comments go first, so that braces and declarations inside them are not read as rules. The
  // search resumes at the same place because the text after it has moved up; an unclosed comment
  // takes the rest of the sheet with it.
  for (size_t open = sheet.find("/*"); open != std::string::npos; open = sheet.find("/*", open)) {
    const size_t close = sheet.find("*/", open + 2);
    sheet.erase(open, close == std::string::npos ? close : close + 2 - open);
  }
  std::vector<TextFace> faces;
  for (size_t open = sheet.find('{'); open != std::string::npos; open = sheet.find('{', open)) {
    const size_t close = sheet.find('}', open);
    const std::string rule =
        sheet.substr(open + 1, close == std::string::npos ? close : close - open - 1);
    // For an unclosed rule this is npos, which ends the loop after the rule has been read.
    open = close;
    const double size = points(declaration(rule, "font-size"));
    // A rule with "font-size: 14px; font-weight: 500" yields {10.5, 500}. One without a usable
    // size adds no face, and a repeated pair is kept once.
    const TextFace face{size, weight(declaration(rule, "font-weight"))};
    if (size > 0 && std::find(faces.begin(), faces.end(), face) == faces.end()) {
      faces.push_back(face);
    }
  }
  return faces;
}

void startTextWarmup(GdkScreen* screen, const char* styleSheet,
                     const cairo_font_options_t* options) {
  if (pending != nullptr) {
    return;
  }
  auto* warmup = new Warmup;
  warmup->faces = textFaces(styleSheet);
  const cairo_font_options_t* desktop = gdk_screen_get_font_options(screen);
  // The job needs its own copy, since the worker reads it after this call has returned.
  cairo_font_options_t* text = options != nullptr   ? cairo_font_options_copy(options)
                               : desktop != nullptr ? cairo_font_options_copy(desktop)
                                                    : cairo_font_options_create();
  cairo_font_options_t* labels = fieldLabelFontOptions(text);
  warmup->options.push_back(text);
  // Equal options would only repeat the same measurements, so the second set is dropped.
  if (cairo_font_options_equal(labels, text)) {
    cairo_font_options_destroy(labels);
  } else {
    warmup->options.push_back(labels);
  }
  const double resolution = gdk_screen_get_resolution(screen);
  // GDK reports -1 when no resolution is set.
  warmup->dpi = resolution > 0 ? resolution : 96.0;
  warmup->language = gtk_get_default_language();
  warmup->map = pango_cairo_font_map_new();
  pending = warmup;
  // The thread is never joined; the flags in the job take the place of a join.
  g_thread_unref(g_thread_new("text-warmup", warm, warmup));
}

void adoptWarmedFonts(GtkWidget* root) {
  Warmup* warmup = pending;
  if (warmup == nullptr) {
    return;
  }
  pending = nullptr;
  g_mutex_lock(&warmup->lock);
  const bool finished = warmup->finished;
  // Set in the same locked step that reads finished, so exactly one side deletes the job: this one
  // if the worker was done, else the worker when it ends.
  warmup->abandoned = !finished;
  g_mutex_unlock(&warmup->lock);
  if (!finished) {
    return;
  }
  gtk_widget_set_font_map(root, warmup->map);
  // The widget holds its own reference to the map, which therefore outlives the job.
  delete warmup;
  // Fonts installed or removed reach the toolkit's map, which then serves
  // root too.
  g_signal_connect_object(
      gtk_settings_get_for_screen(gtk_widget_get_screen(root)), "notify::gtk-fontconfig-timestamp",
      G_CALLBACK(+[](GObject*, GParamSpec*, gpointer widget) {
        gtk_widget_set_font_map(GTK_WIDGET(widget), pango_cairo_font_map_get_default());
      }),
      root, G_CONNECT_AFTER);
}

// False before a start and after adoption too. Once true it stays so until adoptWarmedFonts takes
// the job, and the wait for the lock is short because the worker holds it only to exchange the
// flags.
bool warmedFontsReady() {
  if (pending == nullptr) {
    return false;
  }
  g_mutex_lock(&pending->lock);
  const bool finished = pending->finished;
  g_mutex_unlock(&pending->lock);
  return finished;
}

}  // namespace gloamer::theme
