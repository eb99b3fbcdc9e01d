#include "app/alarm/sunset_alarm.h"
#include "app/home_screen/home_screen.h"
#include "app/home_screen/home_screen_texts.h"
#include "app/home_screen/home_screen_widgets.h"
#include "app/text/number_text.h"
#include "app/ui/scroll_column.h"

namespace gloamer {

namespace {

constexpr int kMargin = 16;
constexpr int kRowSpacing = 8;
constexpr int kSectionGap = 24;
constexpr int kMinutesWidth = 80;
// The fields hold numbers and times: their menu offers no emoji.
constexpr GtkInputHints kNumbersOnly = GTK_INPUT_HINT_NO_EMOJI;

GtkWidget* styledLabel(const char* text, const char* styleClass) {
  GtkWidget* label = gtk_label_new(text);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), styleClass);
  // The first setting places the text inside the label, the second the label inside its parent.
  // The app bar later overrides the second with FILL, and its text stays at the edge because of
  // the first.
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

GtkWidget* heading(const char* text, int gapAbove) {
  GtkWidget* label = styledLabel(text, "gloamer-heading");
  gtk_widget_set_margin_top(label, gapAbove);
  gtk_widget_set_margin_bottom(label, 4);
  // So that a screen reader can move from section to section.
  atk_object_set_role(gtk_widget_get_accessible(label), ATK_ROLE_HEADING);
  return label;
}

GtkWidget* row() { return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kRowSpacing); }

// Buttons and texts beside a field line up with its outline, not with the
// room kept above it for the floating label.
void besideField(GtkWidget* widget) {
  gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "gloamer-beside-field");
}

}  // namespace

GtkWidget* HomeScreenState::createContent() {
  widgets = std::make_unique<Widgets>();
  Widgets& w = *widgets;
  w.root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(w.root), "gloamer-screen");

  // The app bar is its title alone: one label, as tall as the bar.
  GtkWidget* appBar = styledLabel(texts::kAppBar, "gloamer-app-bar");
  gtk_widget_set_halign(appBar, GTK_ALIGN_FILL);
  gtk_box_pack_start(GTK_BOX(w.root), appBar, FALSE, FALSE, 0);

  gtk_box_pack_start(GTK_BOX(w.root), bannerArea()->widget(), FALSE, FALSE, 0);

  // The column scrolls in a window shorter than it, so that no control is
  // ever out of reach, and brings the control that takes the focus into view.
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(column), kMargin);
  GtkWidget* scrolled = scrollColumnNew();
  gtk_container_add(GTK_CONTAINER(scrolled), column);
  gtk_container_add(GTK_CONTAINER(scroller), scrolled);
  gtk_container_set_focus_vadjustment(
      GTK_CONTAINER(column), gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)));
  gtk_box_pack_start(GTK_BOX(w.root), scroller, TRUE, TRUE, 0);
  auto add = [column](GtkWidget* child) {
    gtk_box_pack_start(GTK_BOX(column), child, FALSE, FALSE, 0);
  };

  add(heading(texts::kLocation, 0));
  GtkWidget* location = row();
  w.latitude = OutlinedField::create(*latController, texts::kLatitude, texts::kLatitude,
                                     GTK_INPUT_PURPOSE_NUMBER, kNumbersOnly);
  w.longitude = OutlinedField::create(*lngController, texts::kLongitude, texts::kLongitude,
                                      GTK_INPUT_PURPOSE_NUMBER, kNumbersOnly);
  w.locationButton = TonalIconButton::create("my_location", texts::kGetLocation);
  besideField(w.locationButton->widget());
  gtk_box_pack_start(GTK_BOX(location), w.latitude->widget(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(location), w.longitude->widget(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(location), w.locationButton->widget(), FALSE, FALSE, 0);
  add(location);

  add(heading(texts::kSunset, kSectionGap));
  GtkWidget* sunset = row();
  w.sunset = OutlinedField::create(*sunsetController, texts::kSunsetTime, texts::kSunsetTime,
                                   GTK_INPUT_PURPOSE_FREE_FORM, kNumbersOnly);
  // The filled glyph stands for cloud_done_outlined, as the window has always
  // shown it.
  w.fetchButton = TonalIconButton::create("cloud_done", texts::kFetchSunset);
  w.fetchButton->setBusyName(texts::kFetchingSunset);
  besideField(w.fetchButton->widget());
  gtk_box_pack_start(GTK_BOX(sunset), w.sunset->widget(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(sunset), w.fetchButton->widget(), FALSE, FALSE, 0);
  add(sunset);

  add(heading(texts::kAlertBefore, kSectionGap));
  GtkWidget* minutes = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(minutes, GTK_ALIGN_START);
  GtkWidget* minutesLabel = styledLabel(texts::kMinutesBefore, "gloamer-body");
  besideField(minutesLabel);
  w.minutes = OutlinedField::create(*minutesController, "", texts::kMinutesField,
                                    GTK_INPUT_PURPOSE_DIGITS, kNumbersOnly);
  gtk_widget_set_size_request(w.minutes->widget(), kMinutesWidth, -1);
  atk_object_add_relationship(gtk_widget_get_accessible(GTK_WIDGET(w.minutes->entry())),
                              ATK_RELATION_LABELLED_BY, gtk_widget_get_accessible(minutesLabel));
  gtk_box_pack_start(GTK_BOX(minutes), minutesLabel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(minutes), w.minutes->widget(), FALSE, FALSE, 0);
  add(minutes);

  w.alarm = SwitchRow::create(texts::kEnable);
  gtk_widget_set_margin_top(w.alarm->widget(), kRowSpacing * 2);
  add(w.alarm->widget());

  latController->onUserEdit([this](const std::string& t) { onLocationChanged(t); });
  lngController->onUserEdit([this](const std::string& t) { onLocationChanged(t); });
  sunsetController->onUserEdit([this](const std::string& t) { onSunsetChanged(t); });
  minutesController->onUserEdit([this](const std::string& t) { onMinutesChanged(t); });
  w.locationButton->onPress([this] { spawn(getGpsLocation()); });
  w.fetchButton->onPress([this] { spawn(fetchSunset()); });
  w.alarm->onChange([this](bool value) { spawn(toggleAlarm(value)); });
  return w.root;
}

void HomeScreenState::build() {
  Widgets& w = *widgets;
  w.fetchButton->setBusy(isFetching);
  w.alarm->setValue(alarm_->on());
  w.alarm->setSubtitle(alarm_->on()
                           ? texts::kWillAlert + std::to_string(minutesBefore) +
                                 texts::kBeforeSunset + alarmDisplayTime() + texts::kClosing
                           : texts::kAlarmOff);
}

// An edit of the sunset or the minutes moves a pending alarm with it, so that
// the alert comes when the subtitle says, and is saved like every edit.
void HomeScreenState::onMinutesChanged(const std::string& text) {
  const auto value = readMinutes(text);
  if (!value) {
    showSnack("Invalid Minute Value");
    return;
  }
  setState([&] { minutesBefore = *value; });
  alarm_->move(SunsetAlarm::Move::Quietly);
  spawn(savePrefs());
}

std::string HomeScreen::shownTexts() {
  std::string all;
  for (const char* text : texts::kAll) {
    all += text;
  }
  return all;
}

void HomeScreenState::onLocationChanged(const std::string& /*text*/) { spawn(savePrefs()); }

void HomeScreenState::onSunsetChanged(const std::string& /*text*/) {
  alarm_->move(SunsetAlarm::Move::Quietly);
  spawn(savePrefs());
}

}  // namespace gloamer
