#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/home_screen/home_screen.h"
#include "app/ui/app_shell.h"
#include "app/ui/banner_area.h"
#include "app/ui/icon_button.h"
#include "app/ui/material_icon.h"
#include "app/ui/outlined_field.h"
#include "app/ui/snack_area.h"
#include "app/ui/switch_row.h"
#include "app/ui/text_warmup.h"
#include "app/ui/theme.h"
#include "tests/support/gui_harness.h"
#include "tests/support/input.h"

namespace gloamer {
namespace {

using testing::pumpUntil;

// A plain window holding one widget of the toolkit layer.
class Host {
 public:
  explicit Host(GtkWidget* child) : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    ensureToolkitInitialized();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "gloamer-root");
    gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
    // Something else to hold the focus.
    other_ = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(box), other_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_window_set_default_size(GTK_WINDOW(window_), 600, 200);
    gtk_widget_show_all(window_);
    pumpUntil(
        [&] { return gtk_widget_get_mapped(child) && gtk_widget_get_allocated_width(child) > 1; });
  }
  ~Host() { gtk_widget_destroy(window_); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  GtkWidget* other() const { return other_; }

 private:
  GtkWidget* window_;
  GtkWidget* other_;
};

// What assistive technology is told that a widget came on screen: each
// "showing" state change to true, with the text the widget had then.
class ShowingEvents {
 public:
  explicit ShowingEvents(GtkWidget* label)
      : accessible_(ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(label)))),
        handler_(g_signal_connect(accessible_, "state-change::showing",
                                  G_CALLBACK(&ShowingEvents::changed), this)) {}
  ~ShowingEvents() {
    g_signal_handler_disconnect(accessible_, handler_);
    g_object_unref(accessible_);
  }
  ShowingEvents(const ShowingEvents&) = delete;
  ShowingEvents& operator=(const ShowingEvents&) = delete;

  std::vector<std::string> heard;

 private:
  static void changed(AtkObject* accessible, gchar* /*state*/, gboolean value,
                      ShowingEvents* self) {
    GtkWidget* label = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    if (value != FALSE && label != nullptr) {
      self->heard.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
    }
  }
  AtkObject* accessible_;
  gulong handler_;
};

// A message that slides in is announced by the toolkit as the bar maps, one
// that takes the place of another by the area: once each, never both, also
// when one comes while the bar is sliding out.
TEST(SnackArea, EachMessageIsAnnouncedOnce) {
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(content, 400, 200);
  SnackArea snacks(content);
  Host host(snacks.widget());
  snacks.setDisplayMs(200);
  snacks.show("made");
  GtkWidget* label = snacks.label();
  // On screen and gone again, as the bar maps and unmaps.
  const auto throughAndGone = [&] {
    return pumpUntil([&] { return gtk_widget_get_mapped(label); }) &&
           pumpUntil([&] { return !gtk_widget_get_mapped(label); });
  };
  ASSERT_TRUE(throughAndGone());

  ShowingEvents events(label);
  snacks.show("one");
  snacks.show("two");
  ASSERT_TRUE(pumpUntil([&] { return snacks.current().empty(); }));
  // Sliding out, still on screen.
  ASSERT_TRUE(gtk_widget_get_mapped(label));
  snacks.show("three");
  ASSERT_TRUE(pumpUntil([&] { return !gtk_widget_get_mapped(label); }));
  snacks.show("four");
  ASSERT_TRUE(throughAndGone());
  EXPECT_EQ(events.heard, (std::vector<std::string>{"one", "two", "three", "four"}));
}

// No message lags the present: one equal to a waiting one takes its place
// at the back, one equal to the one showing with nothing behind it is not
// shown again, and beyond the few that may wait the oldest goes.
TEST(SnackArea, TheQueueHoldsNoRepeatsAndOnlyTheNewestFew) {
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  SnackArea snacks(content);
  Host host(snacks.widget());
  using Queue = std::deque<std::string>;
  snacks.show("Invalid Minute Value");
  snacks.show("Invalid Minute Value");
  EXPECT_EQ(snacks.current(), "Invalid Minute Value");
  EXPECT_EQ(snacks.waiting(), Queue{});

  snacks.show("a");
  snacks.show("b");
  snacks.show("a");
  EXPECT_EQ(snacks.waiting(), (Queue{"b", "a"}));
  snacks.show("Invalid Minute Value");
  EXPECT_EQ(snacks.waiting(), (Queue{"b", "a", "Invalid Minute Value"}));
  ASSERT_EQ(SnackArea::kMaxWaiting, 3U);
  snacks.show("c");
  EXPECT_EQ(snacks.waiting(), (Queue{"a", "Invalid Minute Value", "c"}));
  EXPECT_EQ(snacks.current(), "Invalid Minute Value");
}

// However many messages came before, the newest shows within 8 s of its
// request; each shown message stays for a moment before it gives way.
TEST(SnackArea, TheNewestShowsWithinEightSecondsHoweverManyCameBefore) {
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  SnackArea snacks(content);
  Host host(snacks.widget());
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> shown;
  auto note = [&] {
    if (!snacks.current().empty() && (shown.empty() || shown.back().first != snacks.current())) {
      shown.emplace_back(snacks.current(), std::chrono::steady_clock::now());
    }
    return snacks.current() == "Sunset: 16:50";
  };
  for (int i = 0; i < 200; ++i) {
    snacks.show("Invalid Minute Value");
    snacks.show("message " + std::to_string(i));
  }
  const auto asked = std::chrono::steady_clock::now();
  snacks.show("Sunset: 16:50");
  ASSERT_TRUE(pumpUntil(note, std::chrono::seconds(20)));
  EXPECT_LE(shown.back().second - asked, std::chrono::seconds(8));
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GE(shown[i].second - shown[i - 1].second,
              std::chrono::milliseconds(SnackArea::kHurriedMs - 50))
        << shown[i - 1].first;
  }
}

// Conditions that last: each in a banner of its own until withdrawn or, if
// it may be, dismissed; announced as an alert when it comes and when its
// text changes, and taking no room while none shows.
TEST(BannerArea, ShowsEachConditionUntilItGoesAndAnnouncesItOnce) {
  BannerArea banners;
  Host host(banners.widget());
  using Shown = std::vector<BannerArea::Shown>;
  int natural = -1;
  gtk_widget_get_preferred_height(banners.widget(), nullptr, &natural);
  EXPECT_EQ(natural, 0) << "no room while empty";

  banners.show("save", "Error saving preferences to disk: full", false);
  banners.show("alert", "Sunset in 30 min: The sun sets at 18:40. Time to get ready!", true);
  EXPECT_EQ(
      banners.shown(),
      (Shown{{"save", "Error saving preferences to disk: full", false},
             {"alert", "Sunset in 30 min: The sun sets at 18:40. Time to get ready!", true}}));
  GtkWidget* alert = banners.label("alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(gtk_widget_get_mapped(alert));
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(alert)), ATK_ROLE_ALERT);
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(banners.label("save"))), ATK_ROLE_ALERT);
  EXPECT_EQ(banners.dismissButton("save"), nullptr) << "only the owner takes it away";
  GtkWidget* dismiss = banners.dismissButton("alert");
  ASSERT_NE(dismiss, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(dismiss)), "Dismiss");

  ShowingEvents events(alert);
  banners.show("alert", "Sunset in 30 min: The sun sets at 18:40. Time to get ready!", true);
  banners.show("alert", "Sunset in 20 min: The sun sets at 18:40. Time to get ready!", true);
  EXPECT_EQ(events.heard, std::vector<std::string>{
                              "Sunset in 20 min: The sun sets at 18:40. Time to get ready!"});

  // Escape dismisses the newest that may be dismissed, and nothing else.
  testing::focusWindow(host.other());
  testing::pressKey(host.other(), GDK_KEY_Escape);
  EXPECT_EQ(banners.shown(), (Shown{{"save", "Error saving preferences to disk: full", false}}));
  testing::pressKey(host.other(), GDK_KEY_Escape);
  EXPECT_EQ(banners.shown().size(), 1U);
  banners.withdraw("save");
  banners.withdraw("save");
  EXPECT_EQ(banners.shown(), Shown{});

  banners.show("alert", "Sunset in 10 min: The sun sets at 18:40. Time to get ready!", true);
  gtk_button_clicked(GTK_BUTTON(banners.dismissButton("alert")));
  EXPECT_EQ(banners.shown(), Shown{});
}

TEST(SwitchRow, ReportsEachUserChangeOnceAndCodeChangesNever) {
  SwitchRow* row = SwitchRow::create("Enable Gloamer");
  Host host(row->widget());
  std::vector<bool> changes;
  row->onChange([&](bool value) { changes.push_back(value); });

  row->setValue(true);
  row->setValue(false);
  EXPECT_TRUE(changes.empty());

  // The toggle as assistive technology flips it. Clicks and Space are a
  // person's: the bundle test's real input shows them.
  gtk_switch_set_active(row->toggle(), TRUE);
  EXPECT_EQ(changes, std::vector<bool>({true}));
  gtk_switch_set_active(row->toggle(), FALSE);
  EXPECT_EQ(changes, std::vector<bool>({true, false}));
  EXPECT_FALSE(row->value());
}

TEST(SwitchRow, SwitchHasTheMaterialTrackSizeAndTheTitleAsName) {
  SwitchRow* row = SwitchRow::create("Enable Gloamer");
  Host host(row->widget());
  GtkWidget* toggle = GTK_WIDGET(row->toggle());
  EXPECT_EQ(gtk_widget_get_allocated_width(toggle), 52);
  EXPECT_EQ(gtk_widget_get_allocated_height(toggle), 32);
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(toggle)), "Enable Gloamer");
  EXPECT_EQ(testing::findByAccessibleName(row->widget(), "Enable Gloamer"), toggle);
  row->setSubtitle("Alarm is off");
  EXPECT_STREQ(atk_object_get_description(gtk_widget_get_accessible(toggle)), "Alarm is off");
}

TEST(OutlinedField, LabelFloatsWhileTheFieldHasFocusOrText) {
  TextHolder holder;
  OutlinedField* field =
      OutlinedField::create(holder, "Latitude", "Latitude", GTK_INPUT_PURPOSE_NUMBER);
  Host host(field->widget());
  EXPECT_FALSE(field->labelFloats());

  holder.setText("52.5");
  EXPECT_TRUE(field->labelFloats());
  holder.setText("");
  EXPECT_FALSE(field->labelFloats());

  testing::focusWindow(host.other());
  gtk_widget_grab_focus(GTK_WIDGET(field->entry()));
  EXPECT_TRUE(field->labelFloats());
  testing::typeText(GTK_WIDGET(field->entry()), "1");
  gtk_widget_grab_focus(host.other());
  EXPECT_TRUE(field->labelFloats());
  holder.setText("");
  EXPECT_FALSE(field->labelFloats());
  EXPECT_EQ(gtk_entry_get_input_purpose(field->entry()), GTK_INPUT_PURPOSE_NUMBER);
}

// Each icon the screen names is drawn, 24 px square, in its colour from the
// style sheet; a name it does not know is refused rather than left blank.
TEST(MaterialIcon, KnownNamesDrawInTheTextColourAndUnknownOnesAreRefused) {
  for (const char* name : {"my_location", "cloud_done"}) {
    SCOPED_TRACE(name);
    GtkWidget* icon = materialIconNew(name);
    // Its own size, so that the drawing below is the icon's whole square.
    gtk_widget_set_halign(icon, GTK_ALIGN_START);
    Host host(icon);
    int natural = 0;
    gtk_widget_get_preferred_width(icon, nullptr, &natural);
    EXPECT_EQ(natural, 24);
    gtk_widget_get_preferred_height(icon, nullptr, &natural);
    EXPECT_EQ(natural, 24);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 24);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(icon, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    GdkRGBA color{};
    gtk_style_context_get_color(gtk_widget_get_style_context(icon), GTK_STATE_FLAG_NORMAL, &color);
    const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    int inked = 0;
    int solid = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        const uint32_t p = pixels[y * stride + x];
        inked += (p >> 24) != 0 ? 1 : 0;
        if ((p >> 24) == 0xFF) {
          ++solid;
          EXPECT_EQ(p & 0xFFFFFFU, (static_cast<uint32_t>(color.red * 255 + 0.5) << 16) |
                                       (static_cast<uint32_t>(color.green * 255 + 0.5) << 8) |
                                       static_cast<uint32_t>(color.blue * 255 + 0.5));
        }
      }
    }
    cairo_surface_destroy(surface);
    // Neither blank nor a filled square: the holes of the outline show.
    EXPECT_GT(solid, 24 * 24 / 10);
    EXPECT_LT(inked, 24 * 24 * 9 / 10);
  }
  EXPECT_THROW(materialIconNew("my-location"), std::invalid_argument);
}

TEST(TonalIconButton, BusyButtonIsDisabledAndShowsTheIndicator) {
  TonalIconButton* button = TonalIconButton::create("cloud_done", "Fetch");
  Host host(button->widget());
  int presses = 0;
  button->onPress([&] { ++presses; });
  EXPECT_EQ(gtk_widget_get_allocated_width(button->widget()), 40);
  EXPECT_EQ(gtk_widget_get_allocated_height(button->widget()), 40);
  gtk_button_clicked(GTK_BUTTON(button->widget()));
  EXPECT_EQ(presses, 1);

  // Real clicks on the busy button are the bundle test's.
  button->setBusy(true);
  EXPECT_TRUE(button->busy());
  EXPECT_FALSE(gtk_widget_is_sensitive(button->widget()));

  button->setBusy(false);
  EXPECT_FALSE(button->busy());
  EXPECT_TRUE(gtk_widget_is_sensitive(button->widget()));
}

// The sheet is compiled in from a file of its own, with the scheme's roles
// defined ahead of it: it parses cleanly, every colour it names is a role
// (an unknown name parses, and then paints nothing), and a role reaches a
// widget.
TEST(Theme, StyleSheetParsesAndTakesItsColoursFromTheScheme) {
  ensureToolkitInitialized();
  GtkCssProvider* provider = gtk_css_provider_new();
  std::vector<std::string> errors;
  g_signal_connect(provider, "parsing-error",
                   G_CALLBACK(+[](GtkCssProvider*, GtkCssSection* section, GError* error,
                                  std::vector<std::string>* out) {
                     out->push_back(std::to_string(gtk_css_section_get_start_line(section) + 1) +
                                    ": " + error->message);
                   }),
                   &errors);
  gtk_css_provider_load_from_data(provider, theme::css(), -1, nullptr);
  g_object_unref(provider);
  EXPECT_THAT(errors, ::testing::IsEmpty());

  GtkWidget* label = gtk_label_new("");
  Host host(label);
  GtkStyleContext* context = gtk_widget_get_style_context(label);
  const std::string sheet = theme::css();
  int references = 0;
  for (size_t at = sheet.find("@md_"); at != std::string::npos; at = sheet.find("@md_", at + 1)) {
    const size_t end = sheet.find_first_not_of(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", at + 1);
    const std::string name = sheet.substr(at + 1, end - at - 1);
    if (name == "md_") {
      continue;  // prose, such as @md_<role>
    }
    GdkRGBA color;
    EXPECT_TRUE(gtk_style_context_lookup_color(context, name.c_str(), &color)) << name;
    ++references;
  }
  EXPECT_GT(references, 0);

  GdkRGBA* background = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(gtk_widget_get_parent(label)),
                        GTK_STATE_FLAG_NORMAL, "background-color", &background, nullptr);
  ASSERT_NE(background, nullptr);
  const GdkRGBA surface = theme::rgba(theme::kScheme.surface);
  EXPECT_TRUE(gdk_rgba_equal(background, &surface)) << gdk_rgba_to_string(background);
  gdk_rgba_free(background);
}

// The screen paints every pixel itself: a dark desktop theme changes nothing.
TEST(Theme, DarkDesktopThemeLeavesTheScreenAsItIs) {
  testing::AppWindow app;
  GtkWidget* root = app.root()->widget();
  int draws = 0;
  g_signal_connect(root, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, int* n) -> gboolean {
                     ++*n;
                     return FALSE;
                   }),
                   &draws);
  // Renders once the window has laid out and drawn what it shows now.
  auto render = [&] {
    draws = 0;
    gtk_widget_queue_draw(root);
    EXPECT_TRUE(pumpUntil([&] { return draws > 0; }));
    const int w = gtk_widget_get_allocated_width(root);
    const int h = gtk_widget_get_allocated_height(root);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(root, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(surface) * h);
    cairo_surface_destroy(surface);
    return pixels;
  };
  const std::vector<unsigned char> light = render();

  // A stock label shows when the dark theme has taken over.
  GtkWidget* probe = gtk_label_new("probe");
  Host other(probe);
  auto probeColor = [&] {
    GdkRGBA c;
    gtk_style_context_get_color(gtk_widget_get_style_context(probe), GTK_STATE_FLAG_NORMAL, &c);
    return c;
  };
  gtk_style_context_remove_class(gtk_widget_get_style_context(gtk_widget_get_parent(probe)),
                                 "gloamer-root");
  const GdkRGBA before = probeColor();
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  ASSERT_TRUE(pumpUntil([&] {
    const GdkRGBA now = probeColor();
    return !gdk_rgba_equal(&now, &before);
  }));
  const std::vector<unsigned char> dark = render();
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  EXPECT_TRUE(light == dark);
}

// Every text of the window is set in a face of the type scale, as the
// style sheet writes it from there, and the warm-up loads those faces.
TEST(TypeScale, TheWindowsTextIsSetInItAndTheWarmUpLoadsIt) {
  testing::AppWindow app;
  GtkWidget* root = app.root()->widget();
  const auto findEntry = [&](const char* name) { return app.find(name); };
  const struct {
    const char* what;
    GtkWidget* widget;
    const theme::TextStyle& style;
  } texts[] = {
      {"app bar", testing::findLabel(root, "Gloamer"), theme::kTitleLarge},
      {"heading", testing::findLabel(root, "Location"), theme::kHeading},
      {"field", findEntry("Latitude"), theme::kBodyLarge},
      {"switch title", testing::findLabel(root, "Enable Gloamer"), theme::kBodyLarge},
      {"switch subtitle", testing::findLabel(root, "Alarm is off"), theme::kBodyMedium},
      {"body", testing::findLabel(root, "Minutes before: "), theme::kBodyMedium},
  };
  const std::vector<theme::TextFace> warmed = theme::typeScaleFaces();
  for (const auto& t : texts) {
    SCOPED_TRACE(t.what);
    ASSERT_NE(t.widget, nullptr);
    PangoFontDescription* font = nullptr;
    gtk_style_context_get(gtk_widget_get_style_context(t.widget), GTK_STATE_FLAG_NORMAL, "font",
                          &font, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(pango_font_description_get_family(font), theme::kTextFamily);
    EXPECT_NEAR(pango_font_description_get_size(font) / double{PANGO_SCALE}, t.style.points, 0.01);
    EXPECT_EQ(pango_font_description_get_weight(font), t.style.weight);
    pango_font_description_free(font);
    EXPECT_THAT(warmed, ::testing::Contains(theme::TextFace{t.style.points, t.style.weight}));
  }
}

// The threads of this process that are named `name`.
int threadsNamed(const std::string& name) {
  int count = 0;
  GDir* tasks = g_dir_open("/proc/self/task", 0, nullptr);
  while (const gchar* task = tasks != nullptr ? g_dir_read_name(tasks) : nullptr) {
    gchar* comm = nullptr;
    const std::string path = std::string("/proc/self/task/") + task + "/comm";
    if (g_file_get_contents(path.c_str(), &comm, nullptr, nullptr)) {
      count += g_strchomp(comm) == name ? 1 : 0;
      g_free(comm);
    }
  }
  if (tasks != nullptr) {
    g_dir_close(tasks);
  }
  return count;
}

// Back through the main loop before the root is made, the warmed font map
// is the root's, and gives way to the toolkit's when the desktop's fonts
// change.
TEST(TextWarmup, RootTakesTheWarmedFontsUntilTheFontsChange) {
  ensureToolkitInitialized();
  theme::warmUpText(HomeScreen::shownTexts());
  ASSERT_TRUE(pumpUntil([] { return theme::warmedFontsReady(); }));
  testing::AppWindow app;
  GtkWidget* heading = testing::findLabel(app.root()->widget(), "Location");
  ASSERT_NE(heading, nullptr);
  PangoFontMap* toolkit = pango_cairo_font_map_get_default();
  EXPECT_NE(pango_context_get_font_map(gtk_widget_get_pango_context(heading)), toolkit);
  EXPECT_FALSE(theme::warmedFontsReady());

  int timestamp = 0;
  GtkSettings* settings = gtk_widget_get_settings(heading);
  g_object_get(settings, "gtk-fontconfig-timestamp", &timestamp, nullptr);
  g_object_set(settings, "gtk-fontconfig-timestamp", timestamp + 1, nullptr);
  EXPECT_EQ(pango_context_get_font_map(gtk_widget_get_pango_context(heading)), toolkit);
}

// A warm-up not back when the root is made is not waited for: the root keeps
// the toolkit's font map, and the map that comes later is dropped.
TEST(TextWarmup, AWarmUpNotBackInTimeIsDropped) {
  ensureToolkitInitialized();
  ASSERT_EQ(threadsNamed("text-warmup"), 0);
  theme::warmUpText(HomeScreen::shownTexts());
  // No turn of the main loop in between: nothing can have come back.
  testing::AppWindow app;
  GtkWidget* heading = testing::findLabel(app.root()->widget(), "Location");
  ASSERT_NE(heading, nullptr);
  PangoFontMap* toolkit = pango_cairo_font_map_get_default();
  EXPECT_EQ(pango_context_get_font_map(gtk_widget_get_pango_context(heading)), toolkit);
  // Once the worker is done, its result goes through the main loop, which
  // finds no one to take it.
  ASSERT_TRUE(pumpUntil([] { return threadsNamed("text-warmup") == 0; }));
  testing::pumpFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(theme::warmedFontsReady());
  EXPECT_EQ(pango_context_get_font_map(gtk_widget_get_pango_context(heading)), toolkit);
}

}  // namespace
}  // namespace gloamer
