#include "app/ui/theme.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <string>

#include "app/glib/gobject_ptr.h"
#include "app/text/number_text.h"
#include "app/ui/text_warmup.h"

extern "C" {
#include "app/ui/gloamer-resources.h"
}

namespace gloamer::theme {

namespace {

constexpr char kColorRoles[] =
#define COLOR_ROLE(name, hex) "@define-color md_" #name " " hex ";\n"
#include "app/ui/color_scheme.inc"
#undef COLOR_ROLE
    ;

// The scheme's roles as named colours, the sheet that uses them, then the
// type scale's faces.
std::string styleSheet() {
  // Registered only while it is read: every resource in the process's
  // registry is searched at each of the toolkit's own lookups (its icon
  // theme's, its application's), 0.7 M instructions more before the first
  // frame when this one stayed.
  gloamer_register_resource();
  GError* error = nullptr;
  GBytes* bytes = g_resource_lookup_data(gloamer_get_resource(), "/org/gloamer/gloamer/style.css",
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (bytes == nullptr) {
    // Built into the library: missing only from a broken build.
    g_error("the app's style sheet is missing: %s", error->message);
  }
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string sheet = kColorRoles;
  sheet.append(text, size);
  g_bytes_unref(bytes);
  gloamer_unregister_resource();
  return sheet + typeScaleRules();
}

// Whether the desktop hands its font settings to the toolkit. On X11 they
// come from an XSETTINGS manager; elsewhere (the settings portal on Wayland)
// the toolkit always has the desktop's.
bool desktopGivesFontOptions(GdkScreen* screen) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_SCREEN(screen)) {
    Display* display = GDK_SCREEN_XDISPLAY(screen);
    const std::string selection =
        "_XSETTINGS_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    // The toolkit has the name's atom already: no round trip for it.
    const Atom atom =
        gdk_x11_get_xatom_by_name_for_display(gdk_screen_get_display(screen), selection.c_str());
    return XGetSelectionOwner(display, atom) != None;
  }
#endif
  (void)screen;
  return true;
}

void setFontOptions(GtkWidget* widget, const cairo_font_options_t* options) {
  gtk_widget_set_font_options(widget, options);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer data) {
          setFontOptions(child, static_cast<const cairo_font_options_t*>(data));
        },
        const_cast<cairo_font_options_t*>(options));
  }
}

// The options the app's text is drawn with: null for the desktop's.
cairo_font_options_t* ownFontOptions(GdkScreen* screen) {
  if (desktopGivesFontOptions(screen)) {
    return nullptr;
  }
  // Without them the toolkit's defaults hint the metrics, which spaces
  // letters unevenly; GNOME's choice reads evenly.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  return options;
}

void applyFontOptions(GtkWidget* root) {
  cairo_font_options_t* options = ownFontOptions(gtk_widget_get_screen(root));
  setFontOptions(root, options);
  if (options != nullptr) {
    cairo_font_options_destroy(options);
  }
  // The desktop's options reach a widget's text with its next style.
  gtk_widget_reset_style(root);
}

void queueResizeAll(GtkWidget* widget) {
  gtk_widget_queue_resize(widget);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer) { queueResizeAll(child); }, nullptr);
  }
}

// A widget measured in the frame that brings a new text resolution can keep
// the size it had before (an entry kept its Large Text height after Large
// Text was turned off). The frame after that one measures everything again.
void remeasureAfterNextFrame(GtkWidget* root) {
  gtk_widget_add_tick_callback(
      root,
      +[](GtkWidget* widget, GdkFrameClock*, gpointer frames) -> gboolean {
        if (++*static_cast<int*>(frames) < 2) {
          return G_SOURCE_CONTINUE;
        }
        queueResizeAll(widget);
        return G_SOURCE_REMOVE;
      },
      new int(0), +[](gpointer frames) { delete static_cast<int*>(frames); });
}

}  // namespace

void warmUpText(const std::string& texts) {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) {
    return;
  }
  cairo_font_options_t* options = ownFontOptions(screen);
  startTextWarmup(screen, typeScaleFaces(), texts, options);
  if (options != nullptr) {
    cairo_font_options_destroy(options);
  }
}

cairo_font_options_t* fieldLabelFontOptions(const cairo_font_options_t* text) {
  cairo_font_options_t* options =
      text != nullptr ? cairo_font_options_copy(text) : cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  return options;
}

void followDesktopFontOptions(GtkWidget* root) {
  applyFontOptions(root);
  // A settings manager that comes or goes changes these settings.
  GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(root));
  g_signal_connect_object(settings, "notify::gtk-xft-dpi",
                          G_CALLBACK(+[](GObject*, GParamSpec*, gpointer widget) {
                            remeasureAfterNextFrame(GTK_WIDGET(widget));
                          }),
                          root, G_CONNECT_AFTER);
  for (const char* signal :
       {"notify::gtk-xft-antialias", "notify::gtk-xft-hinting", "notify::gtk-xft-hintstyle",
        "notify::gtk-xft-rgba", "notify::gtk-xft-dpi"}) {
    g_signal_connect_object(settings, signal,
                            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer widget) {
                              applyFontOptions(GTK_WIDGET(widget));
                            }),
                            root, G_CONNECT_AFTER);
  }
}

GdkRGBA rgba(const char* hex, double alpha) {
  GdkRGBA color{0, 0, 0, 1};
  gdk_rgba_parse(&color, hex);
  color.alpha = alpha;
  return color;
}

std::string typeScaleRules() {
  std::string rules;
  for (const TextStyle& style : kTypeScale) {
    rules += std::string(style.selectors) + " {\n  font-family: " + kTextFamily +
             ";\n  font-size: " + writeNumber(style.points) +
             "pt;\n  font-weight: " + std::to_string(style.weight) + ";\n}\n";
  }
  return rules;
}

const char* css() {
  // Assembled once, at the first use, and kept for the process.
  static const std::string* const sheet = new std::string(styleSheet());
  return sheet->c_str();
}

void install() {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) {
    return;
  }
  // The app has no dark theme: keep the toolkit's own widgets light as well.
  // Only a change is written: any write makes the toolkit reload its whole
  // theme, which was a quarter of the work before the first frame.
  GtkSettings* settings = gtk_settings_get_for_screen(screen);
  gboolean preferDark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
  if (preferDark) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }
  const GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace gloamer::theme
