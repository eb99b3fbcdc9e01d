#include "app/ui/theme.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <string>

namespace gloamer::theme {

namespace {

std::string buildCss() {
  std::string css;
#define COLOR_ROLE(name, hex) css += "@define-color md_" #name " " hex ";\n";
#include "app/ui/color_scheme.inc"
#undef COLOR_ROLE
  css += R"css(
/* Everything the layer draws is reset first, so that no desktop theme (a
   dark one included) shows through. Text sizes are in pt, which follow the
   desktop's text scaling (gtk-xft-dpi); at 96 dpi 10.5pt is 14px. Icons and
   the controls' own sizes stay in px. */
.gloamer-root,
.gloamer-screen {
  background-color: @md_surface;
  color: @md_onSurface;
  font-family: Roboto, "Noto Sans", Cantarell, sans-serif;
  font-size: 10.5pt;
}
.gloamer-root label {
  color: inherit;
  text-shadow: none;
  -gtk-icon-shadow: none;
}
.gloamer-app-bar {
  min-height: 64px;
  padding: 0 16px;
  background-color: @md_surface;
}
.gloamer-app-bar-title {
  font-size: 16.5pt;
  font-weight: 400;
  color: @md_onSurface;
}
.gloamer-heading {
  font-size: 13.5pt;
  font-weight: 700;
  color: @md_onSurface;
}
.gloamer-body {
  font-size: 10.5pt;
  color: @md_onSurface;
}

/* Outlined text field: the outline and label are drawn; the entry is bare. */
.gloamer-field-frame {
  all: unset;
  background-color: transparent;
}
.gloamer-field-entry {
  all: unset;
  /* The line and the room above the outline for the floating label grow
     with the text. */
  margin-top: 6pt;
  min-height: 18pt;
  padding: 16px;
  font-family: Roboto, "Noto Sans", Cantarell, sans-serif;
  font-size: 12pt;
  color: @md_onSurface;
  caret-color: @md_primary;
  -gtk-secondary-caret-color: @md_primary;
}
.gloamer-field-entry selection {
  all: unset;
  background-color: alpha(@md_primary, 0.24);
  color: @md_onSurface;
}
.gloamer-field-entry undershoot.left,
.gloamer-field-entry undershoot.right {
  all: unset;
}

/* Filled tonal icon button with its state layers. */
.gloamer-tonal-icon-button {
  all: unset;
  min-width: 40px;
  min-height: 40px;
  padding: 0;
  border-radius: 20px;
  background-color: @md_secondaryContainer;
  background-image: none;
  color: @md_onSecondaryContainer;
  outline-style: solid;
  outline-width: 3px;
  outline-offset: 2px;
  outline-color: @md_secondary;
  -gtk-outline-radius: 22px;
  transition: background-image 150ms ease-out, background-color 150ms ease-out;
}
.gloamer-tonal-icon-button:hover {
  background-image: linear-gradient(alpha(@md_onSecondaryContainer, 0.08),
                                    alpha(@md_onSecondaryContainer, 0.08));
}
.gloamer-tonal-icon-button:active {
  background-image: linear-gradient(alpha(@md_onSecondaryContainer, 0.10),
                                    alpha(@md_onSecondaryContainer, 0.10));
}
.gloamer-tonal-icon-button:disabled {
  background-color: alpha(@md_onSurface, 0.12);
  background-image: none;
  color: alpha(@md_onSurface, 0.38);
}
.gloamer-tonal-icon-button stack {
  all: unset;
}
/* Controls beside a field line up with its outline, below the room kept
   for the floating label. */
.gloamer-beside-field {
  margin-top: 6pt;
}
.gloamer-glyph {
  all: unset;
  font-family: "Material Icons";
  font-size: 24px;
  font-weight: 400;
  font-style: normal;
  color: inherit;
}

/* Switch row (a list item with a trailing switch). */
.gloamer-switch-row {
  all: unset;
  background-color: transparent;
  background-image: none;
  transition: background-image 150ms ease-out;
}
.gloamer-switch-row:hover {
  background-image: linear-gradient(alpha(@md_onSurface, 0.08), alpha(@md_onSurface, 0.08));
}
.gloamer-switch-row:active {
  background-image: linear-gradient(alpha(@md_onSurface, 0.10), alpha(@md_onSurface, 0.10));
}
.gloamer-switch-row-title {
  font-size: 12pt;
  color: @md_onSurface;
}
.gloamer-switch-row-subtitle {
  font-size: 10.5pt;
  color: @md_onSurfaceVariant;
}
.gloamer-material-switch {
  all: unset;
}

/* Snack bar. */
.gloamer-snackbar {
  background-color: @md_inverseSurface;
  background-image: none;
  color: @md_inverseOnSurface;
  border-radius: 4px;
  padding: 14px 16px;
  margin: 12px;
  min-height: 20px;
  box-shadow: 0 1px 3px rgba(0,0,0,0.3), 0 4px 8px 3px rgba(0,0,0,0.15);
}
.gloamer-snackbar label {
  font-size: 10.5pt;
  color: @md_inverseOnSurface;
}

/* The fields' context menu: a Material menu in the app's light scheme, also
   under a dark desktop theme. */
menu.context-menu {
  all: unset;
  padding: 8px 0;
  background-color: @md_surfaceContainer;
  color: @md_onSurface;
  font-family: Roboto, "Noto Sans", Cantarell, sans-serif;
  font-size: 10.5pt;
}
menu.context-menu menuitem {
  all: unset;
  min-height: 32px;
  padding: 0 12px;
  color: @md_onSurface;
}
menu.context-menu menuitem:hover {
  background-color: alpha(@md_onSurface, 0.08);
}
menu.context-menu menuitem:disabled {
  color: alpha(@md_onSurface, 0.38);
}
menu.context-menu menuitem label,
menu.context-menu menuitem accelerator {
  all: unset;
  color: inherit;
}
menu.context-menu separator {
  all: unset;
  min-height: 1px;
  margin: 8px 0;
  background-color: @md_outlineVariant;
}

/* Plain tooltips. */
tooltip.background,
tooltip {
  all: unset;
  background-color: @md_inverseSurface;
  border-radius: 4px;
  box-shadow: none;
}
tooltip > box {
  padding: 4px 8px;
}
tooltip label {
  all: unset;
  font-family: Roboto, "Noto Sans", Cantarell, sans-serif;
  font-size: 9pt;
  color: @md_inverseOnSurface;
}
)css";
  return css;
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
    return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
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

void applyFontOptions(GtkWidget* root) {
  if (desktopGivesFontOptions(gtk_widget_get_screen(root))) {
    setFontOptions(root, nullptr);
    // The desktop's options reach a widget's text with its next style.
    gtk_widget_reset_style(root);
    return;
  }
  // Without them the toolkit's defaults hint the metrics, which spaces
  // letters unevenly; GNOME's choice reads evenly.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  setFontOptions(root, options);
  cairo_font_options_destroy(options);
  gtk_widget_reset_style(root);
}

}  // namespace

void followDesktopFontOptions(GtkWidget* root) {
  applyFontOptions(root);
  // A settings manager that comes or goes changes these settings.
  GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(root));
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

const char* css() {
  static const std::string text = buildCss();
  return text.c_str();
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
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace gloamer::theme
