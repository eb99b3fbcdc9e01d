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
.gloamer-root {
  background-color: @md_surface;
  color: @md_onSurface;
  font-family: "Roboto", "Noto Sans", "Cantarell", sans-serif;
  font-size: 14px;
}
.gloamer-snackbar {
  background-color: @md_inverseSurface;
  color: @md_inverseOnSurface;
  border-radius: 4px;
  padding: 14px 16px;
  margin: 12px;
  min-width: 288px;
  box-shadow: 0 3px 5px rgba(0,0,0,0.2), 0 6px 10px rgba(0,0,0,0.14);
}
)css";
  return css;
}

}  // namespace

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
  g_object_set(gtk_settings_get_for_screen(screen), "gtk-application-prefer-dark-theme", FALSE,
               nullptr);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace gloamer::theme
