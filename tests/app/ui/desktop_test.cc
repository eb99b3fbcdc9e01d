// The app's window under what a real desktop hands the toolkit: text scaling
// (Xft/DPI), font settings and animations through XSETTINGS, served by
// xsettingsd, and a window dragged to its narrowest. The program runs on an X server of its
// own, since a settings manager speaks for every client of its screen.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/home_screen/home_screen_widgets.h"
#include "app/ui/snack_area.h"
#include "app/ui/theme.h"
#include "tests/support/bundle_harness.h"
#include "tests/support/gui_harness.h"
#include "tests/support/input.h"

namespace gloamer {
namespace {

using testing::AppWindow;
using testing::findLabel;
using testing::pumpUntil;
using testing::ScratchDir;

constexpr int k1x = 96 * 1024;
constexpr int k15x = 144 * 1024;

// xsettingsd with a configuration of the test's own; change() rewrites it
// and makes the daemon announce it, as a desktop does when a setting changes.
class XSettings {
 public:
  explicit XSettings(const std::string& config) : file_(dir_ / "xsettingsd.conf") {
    write(config);
    GError* error = nullptr;
    process_ = g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                              G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                &error, "xsettingsd", "-c", file_.c_str(), nullptr);
    if (process_ == nullptr) {
      const std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot start xsettingsd: " + message);
    }
  }
  ~XSettings() {
    g_subprocess_send_signal(process_, SIGTERM);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  XSettings(const XSettings&) = delete;
  XSettings& operator=(const XSettings&) = delete;

  void change(const std::string& config) {
    write(config);
    g_subprocess_send_signal(process_, SIGHUP);
  }

 private:
  void write(const std::string& config) const {
    g_file_set_contents(file_.c_str(), config.c_str(), -1, nullptr);
  }

  ScratchDir dir_;
  std::string file_;
  GSubprocess* process_ = nullptr;
};

// What GNOME's settings daemon sends, at a text scale.
std::string gnomeSettings(int dpi) {
  return "Xft/Antialias 1\nXft/Hinting 1\nXft/HintStyle \"hintslight\"\nXft/RGBA \"none\"\n"
         "Xft/DPI " +
         std::to_string(dpi) + "\n";
}

int xftDpi() {
  int dpi = 0;
  g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &dpi, nullptr);
  return dpi;
}

bool settingsManagerRuns() {
  const testing::XClient x(g_getenv("DISPLAY"));
  return XGetSelectionOwner(x.display(), x.atom("_XSETTINGS_S0")) != None;
}

PangoRectangle logical(PangoLayout* layout) {
  PangoRectangle rect{};
  pango_layout_get_pixel_extents(layout, nullptr, &rect);
  return rect;
}

// The bottom edge of a widget in the window's coordinates.
int bottomInWindow(GtkWidget* widget) {
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
  return y + gtk_widget_get_allocated_height(widget);
}

// Every text of the screen, with what shows it.
struct Texts {
  std::vector<std::pair<std::string, GtkWidget*>> labels;
  std::vector<std::pair<std::string, GtkEntry*>> entries;
};

Texts textsOf(const AppWindow& app) {
  GtkWidget* root = GTK_WIDGET(app.window());
  Texts texts;
  for (const char* text : {"Gloamer", "Location", "Sunset", "Alert Before Sunset",
                           "Minutes before: ", "Enable Gloamer", "Alarm is off"}) {
    texts.labels.emplace_back(text, findLabel(root, text));
  }
  const auto& w = *app.state().widgets;
  texts.entries = {{"Latitude", w.latitude->entry()},
                   {"Sunset time (HH:MM)", w.sunset->entry()},
                   {"Minutes before", w.minutes->entry()}};
  return texts;
}

// What does not fit its place; empty when everything shows whole.
std::vector<std::string> clipped(const AppWindow& app, const Texts& texts, int labelRoom) {
  std::vector<std::string> problems;
  for (const auto& [text, label] : texts.labels) {
    const PangoRectangle ink = logical(gtk_label_get_layout(GTK_LABEL(label)));
    if (ink.height > gtk_widget_get_allocated_height(label) ||
        ink.width > gtk_widget_get_allocated_width(label)) {
      problems.push_back(text);
    }
  }
  for (const auto& [text, entry] : texts.entries) {
    GdkRectangle area{};
    gtk_entry_get_text_area(entry, &area);
    if (logical(gtk_entry_get_layout(entry)).height > area.height) {
      problems.push_back(text + " (field)");
    }
  }
  const auto& w = *app.state().widgets;
  if (w.latitude->labelRoom() < labelRoom) {
    problems.push_back("room for the floating label");
  }
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(app.window()));
  if (height > 720 || bottomInWindow(w.alarm->widget()) > height) {
    problems.push_back("the screen in the 1280 x 720 window");
  }
  return problems;
}

std::vector<int> textHeights(const Texts& texts) {
  std::vector<int> heights;
  for (const auto& [text, label] : texts.labels) {
    heights.push_back(logical(gtk_label_get_layout(GTK_LABEL(label))).height);
  }
  for (const auto& [text, entry] : texts.entries) {
    heights.push_back(logical(gtk_entry_get_layout(entry)).height);
  }
  return heights;
}

// The heights of what grows with the text, and the room for the floating label.
std::vector<std::pair<std::string, int>> layoutSizes(const AppWindow& app) {
  const auto& w = *app.state().widgets;
  std::vector<std::pair<std::string, int>> sizes;
  for (auto [name, field] : {std::pair{"Latitude", w.latitude}, std::pair{"Longitude", w.longitude},
                             std::pair{"Sunset", w.sunset}, std::pair{"Minutes", w.minutes}}) {
    sizes.emplace_back(name, gtk_widget_get_allocated_height(field->widget()));
  }
  sizes.emplace_back("label room", w.latitude->labelRoom());
  sizes.emplace_back("switch row", gtk_widget_get_allocated_height(w.alarm->widget()));
  sizes.emplace_back("screen", gtk_widget_get_allocated_height(w.root));
  return sizes;
}

void waitForLayout(const AppWindow& app) {
  pumpUntil([&] {
    return gtk_widget_get_mapped(app.state().widgets->alarm->widget()) &&
           gtk_widget_get_allocated_width(app.state().widgets->alarm->widget()) > 1;
  });
}

// Large Text doubles as 1.5 x: every text grows by that factor, the fields,
// app bar and switch row grow with it, the icons and buttons keep their
// size, and the screen still fits the window. Turned off again, every size
// is back where it began.
TEST(DesktopTextScaling, LargeTextScalesEveryTextBothWaysAndTheScreenStillFits) {
  XSettings desktop(gnomeSettings(k1x));
  ASSERT_TRUE(pumpUntil([] { return xftDpi() == k1x; }));
  AppWindow app;
  waitForLayout(app);
  app.state().latController->setText("52.52");
  app.state().sunsetController->setText("19:45");
  const Texts texts = textsOf(app);
  for (const auto& [text, label] : texts.labels) {
    ASSERT_NE(label, nullptr) << text;
  }
  // The floating label's room is 8 px at 1 x.
  EXPECT_TRUE(pumpUntil([&] { return clipped(app, texts, 8).empty(); }));
  EXPECT_EQ(app.state().widgets->latitude->labelRoom(), 8);
  const std::vector<int> before = textHeights(texts);
  const std::vector<std::pair<std::string, int>> sizesBefore = layoutSizes(app);
  EXPECT_EQ(sizesBefore.front().second, 64) << "the Latitude field's height at 1 x";

  desktop.change(gnomeSettings(k15x));
  ASSERT_TRUE(pumpUntil([] { return xftDpi() == k15x; }));
  // The change shows while the app runs: wait until the texts have grown
  // and everything has found its place again.
  const bool settled = pumpUntil(
      [&] {
        return textHeights(texts).front() > before.front() * 1.3 && clipped(app, texts, 12).empty();
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(settled);
  for (const std::string& problem : clipped(app, texts, 12)) {
    ADD_FAILURE() << "clipped at 1.5 x: " << problem;
  }
  const std::vector<int> after = textHeights(texts);
  std::vector<std::string> names;
  for (const auto& [text, label] : texts.labels) {
    names.push_back(text);
  }
  for (const auto& [text, entry] : texts.entries) {
    names.push_back(text + " (field)");
  }
  for (size_t i = 0; i < before.size(); ++i) {
    const double ratio = static_cast<double>(after[i]) / before[i];
    EXPECT_NEAR(ratio, 1.5, 0.1) << names[i] << ": " << before[i] << " -> " << after[i] << " px";
  }

  const auto& w = *app.state().widgets;
  GtkWidget* button = w.locationButton->widget();
  GtkStyleContext* style = gtk_widget_get_style_context(button);
  GtkBorder margin{};
  gtk_style_context_get_margin(style, gtk_style_context_get_state(style), &margin);
  EXPECT_EQ(margin.top, 12) << "the button lines up with the grown outline";
  EXPECT_EQ(gtk_widget_get_allocated_width(button), 40);
  EXPECT_EQ(gtk_widget_get_allocated_height(button) - margin.top, 40);
  EXPECT_EQ(gtk_widget_get_allocated_width(w.minutes->widget()), 80);
  EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(app.window())), 1280);

  // Large Text off again: every size that grew returns to where it began.
  desktop.change(gnomeSettings(k1x));
  ASSERT_TRUE(pumpUntil([] { return xftDpi() == k1x; }));
  const bool back =
      pumpUntil([&] { return textHeights(texts) == before && layoutSizes(app) == sizesBefore; },
                std::chrono::seconds(20));
  EXPECT_TRUE(back);
  EXPECT_EQ(textHeights(texts), before);
  const std::vector<std::pair<std::string, int>> sizesAfter = layoutSizes(app);
  for (size_t i = 0; i < sizesBefore.size(); ++i) {
    EXPECT_EQ(sizesAfter[i].second, sizesBefore[i].second) << sizesBefore[i].first;
  }
}

// The toolkit's moving parts in a window of their own, inside the message
// area, with a second entry to take the focus away.
class Controls {
 public:
  Controls() : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    ensureToolkitInitialized();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    field = OutlinedField::create(holder_, "Latitude", "Latitude", GTK_INPUT_PURPOSE_NUMBER);
    row = SwitchRow::create("Enable Gloamer");
    button = TonalIconButton::create("my_location", "Get GPS location");
    other = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(box), field->widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), row->widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), button->widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), other, FALSE, FALSE, 0);
    snacks = std::make_unique<SnackArea>(box);
    gtk_style_context_add_class(gtk_widget_get_style_context(snacks->widget()), "gloamer-root");
    gtk_container_add(GTK_CONTAINER(window_), snacks->widget());
    gtk_window_set_default_size(GTK_WINDOW(window_), 480, 400);
    gtk_widget_show_all(window_);
    pumpUntil(
        [&] { return gtk_widget_get_mapped(other) && gtk_widget_get_allocated_width(other) > 1; });
    testing::focusWindow(other);
    gtk_widget_grab_focus(other);
  }
  ~Controls() { gtk_widget_destroy(window_); }
  Controls(const Controls&) = delete;
  Controls& operator=(const Controls&) = delete;

  GtkWidget* window() const { return window_; }

  OutlinedField* field;
  SwitchRow* row;
  TonalIconButton* button;
  GtkWidget* other;
  std::unique_ptr<SnackArea> snacks;

 private:
  TextHolder holder_;
  GtkWidget* window_;
};

// A widget's place in its window, with room around it for what it draws past
// its allocation (the switch's halo and focus ring).
GdkRectangle placeOf(GtkWidget* widget, int around = 8) {
  GdkRectangle place{};
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &place.x,
                                   &place.y);
  place.x = std::max(0, place.x - around);
  place.y = std::max(0, place.y - around);
  place.width = gtk_widget_get_allocated_width(widget) + 2 * around;
  place.height = gtk_widget_get_allocated_height(widget) + 2 * around;
  return place;
}

// How many frames change what the region of the window shows, in the half
// second after change() (each frame read back from the X server as painted).
int changedFrames(GtkWidget* window, GdkRectangle region, const std::function<void()>& change) {
  struct Watch {
    GdkWindow* window;
    GdkRectangle region;
    std::vector<guint8> last;
    int changes = 0;
    void capture(bool count) {
      GdkPixbuf* pixels =
          gdk_pixbuf_get_from_window(window, region.x, region.y, region.width, region.height);
      if (pixels == nullptr) {
        return;
      }
      const guint8* data = gdk_pixbuf_read_pixels(pixels);
      std::vector<guint8> now(data, data + gdk_pixbuf_get_byte_length(pixels));
      g_object_unref(pixels);
      if (count && now != last) {
        ++changes;
      }
      last = std::move(now);
    }
  } watch{gtk_widget_get_window(window), region};
  testing::pumpFor(std::chrono::milliseconds(300));
  watch.capture(false);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  const gulong handler =
      g_signal_connect(clock, "after-paint",
                       G_CALLBACK(+[](GdkFrameClock*, Watch* w) { w->capture(true); }), &watch);
  change();
  testing::pumpFor(std::chrono::milliseconds(500));
  g_signal_handler_disconnect(clock, handler);
  return watch.changes;
}

bool animationsEnabled() {
  gboolean enabled = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &enabled, nullptr);
  return enabled != FALSE;
}

std::string animationSettings(bool enabled) {
  // No blinking caret: only the transitions change what shows.
  return std::string("Net/CursorBlink 0\nGtk/EnableAnimations ") + (enabled ? "1" : "0") + "\n";
}

// With the desktop's animations off, each transition (the floating label,
// the switch's handle, the state layers, the message bar) shows its end in
// the first frame; on, it moves over many. The app follows the setting while
// it runs, both ways.
TEST(DesktopAnimations, OffEveryTransitionJumpsToItsEnd) {
  XSettings desktop(animationSettings(true));
  ASSERT_TRUE(pumpUntil([] { return settingsManagerRuns() && animationsEnabled(); }));
  Controls c;
  GtkWidget* toggle = GTK_WIDGET(c.row->toggle());
  GtkWidget* entry = GTK_WIDGET(c.field->entry());
  struct Case {
    const char* what;
    std::function<GdkRectangle()> region;
    std::function<void()> change;
    std::function<void()> undo;
  };
  auto prelight = [](GtkWidget* w) {
    return [w] { gtk_widget_set_state_flags(w, GTK_STATE_FLAG_PRELIGHT, FALSE); };
  };
  auto unlight = [](GtkWidget* w) {
    return [w] { gtk_widget_unset_state_flags(w, GTK_STATE_FLAG_PRELIGHT); };
  };
  const std::vector<Case> cases = {
      {"the field's label", [&] { return placeOf(c.field->widget()); },
       [&] { gtk_widget_grab_focus(entry); }, [&] { gtk_widget_grab_focus(c.other); }},
      {"the switch's handle", [&] { return placeOf(toggle); },
       [&] { gtk_switch_set_active(c.row->toggle(), TRUE); },
       [&] { gtk_switch_set_active(c.row->toggle(), FALSE); }},
      {"the row's hover layer", [&] { return placeOf(c.row->widget(), 0); },
       prelight(c.row->widget()), unlight(c.row->widget())},
      {"the button's hover layer", [&] { return placeOf(c.button->widget(), 0); },
       prelight(c.button->widget()), unlight(c.button->widget())},
      {"the message bar",
       [&] {
         const int w = gtk_widget_get_allocated_width(c.window());
         const int h = gtk_widget_get_allocated_height(c.window());
         return GdkRectangle{0, h - 80, w, 80};
       },
       [&] { c.snacks->show("Location updated."); },
       [&] { pumpUntil([&] { return c.snacks->current().empty(); }); }},
  };
  for (const bool animated : {true, false, true}) {
    desktop.change(animationSettings(animated));
    ASSERT_TRUE(pumpUntil([&] { return animationsEnabled() == animated; }));
    for (const Case& k : cases) {
      const int frames = changedFrames(c.window(), k.region(), k.change);
      if (animated) {
        EXPECT_GE(frames, 4) << k.what << " moves with animations on";
      } else {
        EXPECT_GE(frames, 1) << k.what << " shows its end";
        EXPECT_LE(frames, 3) << k.what << " jumps with animations off";
      }
      k.undo();
      testing::pumpFor(std::chrono::milliseconds(300));
    }
  }
}

// The longest message the app shows: the bus's answer when no location
// service is installed.
constexpr const char* kLongestMessage =
    "GPS error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name "
    "org.freedesktop.GeoClue2 was not provided by any .service files";

TEST(NarrowWindow, TheLongestMessageWrapsInsideTheWindow) {
  AppWindow app;
  waitForLayout(app);
  GtkWidget* window = GTK_WIDGET(app.window());
  int narrowest = 0;
  gtk_widget_get_preferred_width(window, &narrowest, nullptr);
  gtk_window_resize(app.window(), 1, 720);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_allocated_width(window) == narrowest; }))
      << gtk_widget_get_allocated_width(window) << " px, not " << narrowest;

  app.state().showSnack(kLongestMessage);
  GtkWidget* label = app.root()->snackArea()->label();
  GtkWidget* bar = gtk_widget_get_parent(label);
  ASSERT_TRUE(pumpUntil([&] {
    return gtk_widget_get_mapped(label) && gtk_widget_get_allocated_width(label) > 1 &&
           bottomInWindow(bar) == gtk_widget_get_allocated_height(window);
  }));
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(label, window, 0, 0, &x, &y);
  const int width = gtk_widget_get_allocated_width(window);
  // The bar's margin (12) and padding (16) on either side.
  EXPECT_GE(x, 28);
  EXPECT_LE(x + gtk_widget_get_allocated_width(label), width - 28)
      << "the message runs past the window's right edge at " << width << " px";
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  EXPECT_GT(pango_layout_get_line_count(layout), 1);
  EXPECT_LE(logical(layout).width, gtk_widget_get_allocated_width(label));
  EXPECT_LE(logical(layout).height, gtk_widget_get_allocated_height(label));
  EXPECT_EQ(gtk_widget_get_allocated_width(bar), width);
}

cairo_font_options_t* optionsOf(GtkWidget* widget) {
  return cairo_font_options_copy(
      pango_cairo_context_get_font_options(gtk_widget_get_pango_context(widget)));
}

bool hasGnomeOptions(GtkWidget* widget) {
  cairo_font_options_t* options = optionsOf(widget);
  const bool gnome = cairo_font_options_get_antialias(options) == CAIRO_ANTIALIAS_GRAY &&
                     cairo_font_options_get_hint_style(options) == CAIRO_HINT_STYLE_SLIGHT &&
                     cairo_font_options_get_hint_metrics(options) == CAIRO_HINT_METRICS_OFF;
  cairo_font_options_destroy(options);
  return gnome;
}

// Whether the layout's glyphs advance as the same text laid out afresh with
// the widget's font options, resolution and font, but with this hinting.
bool advancesAsWith(GtkWidget* widget, PangoLayout* layout, cairo_hint_style_t hinting,
                    cairo_hint_metrics_t metrics) {
  PangoContext* own = pango_layout_get_context(layout);
  PangoContext* fresh = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = optionsOf(widget);
  cairo_font_options_set_hint_style(options, hinting);
  cairo_font_options_set_hint_metrics(options, metrics);
  pango_cairo_context_set_font_options(fresh, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(fresh, pango_cairo_context_get_resolution(own));
  pango_context_set_font_description(fresh, pango_context_get_font_description(own));
  PangoLayout* reference = pango_layout_new(fresh);
  pango_layout_set_text(reference, pango_layout_get_text(layout), -1);
  auto widths = [](PangoLayout* l) {
    std::vector<int> all;
    PangoLayoutIter* it = pango_layout_get_iter(l);
    do {
      if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it)) {
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
          all.push_back(run->glyphs->glyphs[i].geometry.width);
        }
      }
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    return all;
  };
  const bool same = widths(layout) == widths(reference);
  g_object_unref(reference);
  g_object_unref(fresh);
  return same;
}

// How far the colour channels of the label's pixels disagree on how much
// ink covers them: about 0 for grayscale antialiasing, large for subpixel.
double channelSpread(GtkWidget* label) {
  GtkAllocation a;
  gtk_widget_get_allocation(label, &a);
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(gtk_widget_get_window(label), a.x, a.y, a.width, a.height);
  if (pixels == nullptr) {
    return -1;
  }
  const GdkRGBA bg = theme::rgba(theme::kScheme.surface);
  const GdkRGBA fg = theme::rgba(theme::kScheme.onSurface);
  const double back[3] = {bg.red, bg.green, bg.blue};
  const double ink[3] = {fg.red, fg.green, fg.blue};
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const guchar* data = gdk_pixbuf_read_pixels(pixels);
  double spread = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const guchar* p = data + y * stride + x * channels;
      double cover[3];
      for (int c = 0; c < 3; ++c) {
        cover[c] = (back[c] - p[c] / 255.0) / (back[c] - ink[c]);
      }
      spread = std::max(spread,
                        *std::max_element(cover, cover + 3) - *std::min_element(cover, cover + 3));
    }
  }
  g_object_unref(pixels);
  return spread;
}

// Without a settings manager the text renders as GNOME renders it; the
// desktop's own choice wins while it gives one, and GNOME's comes back when
// the manager leaves.
TEST(DesktopFontOptions, GnomesRenderingWithoutSettingsTheDesktopsWithThem) {
  ASSERT_FALSE(settingsManagerRuns());
  AppWindow app;
  waitForLayout(app);
  GtkWidget* title = findLabel(GTK_WIDGET(app.window()), "Gloamer");
  ASSERT_NE(title, nullptr);
  GtkWidget* entry = GTK_WIDGET(app.state().widgets->latitude->entry());
  GtkWidget* subtitle = findLabel(GTK_WIDGET(app.window()), "Alarm is off");
  for (GtkWidget* widget : {title, entry, subtitle}) {
    EXPECT_TRUE(hasGnomeOptions(widget)) << G_OBJECT_TYPE_NAME(widget);
  }
  // Letters advance as GNOME's settings lay them out.
  GtkWidget* heading = findLabel(GTK_WIDGET(app.window()), "Alert Before Sunset");
  PangoLayout* headingText = gtk_label_get_layout(GTK_LABEL(heading));
  EXPECT_TRUE(
      advancesAsWith(heading, headingText, CAIRO_HINT_STYLE_SLIGHT, CAIRO_HINT_METRICS_OFF));
  ASSERT_TRUE(pumpUntil([&] { return channelSpread(title) >= 0; }));
  EXPECT_LT(channelSpread(title), 0.1) << "the text is not antialiased in grayscale";

  {
    XSettings desktop(
        "Xft/Antialias 1\nXft/Hinting 1\nXft/HintStyle \"hintfull\"\nXft/RGBA \"rgb\"\n"
        "Xft/DPI 98304\n");
    // The desktop's choice is what a plain label of the toolkit gets.
    GtkWidget* plainWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* plain = gtk_label_new("Gloamer");
    gtk_container_add(GTK_CONTAINER(plainWindow), plain);
    gtk_widget_show_all(plainWindow);
    auto sameAsPlain = [&](GtkWidget* widget) {
      cairo_font_options_t* own = optionsOf(widget);
      cairo_font_options_t* desktops = optionsOf(plain);
      const bool same = cairo_font_options_equal(own, desktops) != 0;
      cairo_font_options_destroy(own);
      cairo_font_options_destroy(desktops);
      return same;
    };
    EXPECT_TRUE(pumpUntil([&] {
      gchar* hinting = nullptr;
      g_object_get(gtk_settings_get_default(), "gtk-xft-hintstyle", &hinting, nullptr);
      const bool arrived = g_strcmp0(hinting, "hintfull") == 0;
      g_free(hinting);
      return arrived && sameAsPlain(title) && sameAsPlain(entry) && sameAsPlain(subtitle);
    }));
    EXPECT_FALSE(hasGnomeOptions(title));
    gtk_widget_destroy(plainWindow);
  }

  EXPECT_TRUE(pumpUntil([&] { return hasGnomeOptions(title) && hasGnomeOptions(entry); }));
  EXPECT_TRUE(pumpUntil([&] { return channelSpread(title) < 0.1; }));
}

}  // namespace
}  // namespace gloamer

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  ::testing::InitGoogleTest(&argc, argv);
  gloamer::testing::PrivateXServer display;
  g_setenv("DISPLAY", display.display().c_str(), TRUE);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the private display %s\n", display.display().c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
