#include "app/ui/theme.h"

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
   dark one included) shows through. */
.gloamer-root,
.gloamer-screen {
  background-color: @md_surface;
  color: @md_onSurface;
  font-family: Roboto, "Noto Sans", Cantarell, sans-serif;
  font-size: 14px;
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
  font-size: 22px;
  font-weight: 400;
  color: @md_onSurface;
}
.gloamer-heading {
  font-size: 18px;
  font-weight: 700;
  color: @md_onSurface;
}
.gloamer-body {
  font-size: 14px;
  color: @md_onSurface;
}

/* Outlined text field: the outline and label are drawn; the entry is bare. */
.gloamer-field-frame {
  all: unset;
  background-color: transparent;
}
.gloamer-field-entry {
  all: unset;
  min-height: 24px;
  padding: 16px;
  font-family: Roboto, "Noto Sans", Cantarell, sans-serif;
  font-size: 16px;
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
  font-size: 16px;
  color: @md_onSurface;
}
.gloamer-switch-row-subtitle {
  font-size: 14px;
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
  min-width: 288px;
  min-height: 20px;
  box-shadow: 0 1px 3px rgba(0,0,0,0.3), 0 4px 8px 3px rgba(0,0,0,0.15);
}
.gloamer-snackbar label {
  font-size: 14px;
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
  font-size: 14px;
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
  font-size: 12px;
  color: @md_inverseOnSurface;
}
)css";
  return css;
}

}  // namespace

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
