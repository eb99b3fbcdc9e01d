/*
 * Creates the GTK widgets of the home screen and carries data both ways between them and the
 * state. createContent has to run first: it allocates _widgets, which build dereferences without a
 * check, and connects the edit and switch handlers. build copies _alarmEnabled and _minutesBefore
 * into the switch and the subtitle. User edits travel the other way, through the text controllers
 * into _onMinutesChanged or _onLocationOrSunsetChanged.
 */
#include "app/home_screen.h"
#include "app/home_screen_widgets.h"
#include "app/number_text.h"

namespace gloamer {

namespace {

// Every control carries an accessible name equal to its label or tooltip, so
// that assistive technology and tests find it by what the user reads.
void setAccessibleName(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

GtkWidget* field(TextHolder& holder, const char* label) {
  GtkWidget* entry = gtk_entry_new();
  holder.bind(GTK_ENTRY(entry));
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), label);
  // The placeholder disappears once the entry holds text, while the accessible name stays.
  setAccessibleName(entry, label);
  return entry;
}

}  // namespace

GtkWidget* _HomeScreenState::createContent() {
  _widgets = std::make_unique<Widgets>();
  Widgets& w = *_widgets;
  w.root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_add(GTK_CONTAINER(w.root), gtk_label_new("Gloamer"));
  w.latitude = field(*_latController, "Latitude");
  w.longitude = field(*_lngController, "Longitude");
  w.sunset = field(*_sunsetController, "Sunset time (HH:MM)");
  w.minutes = field(*_minutesController, "Minutes before");
  for (GtkWidget* f : {w.latitude, w.longitude, w.sunset, w.minutes}) {
    gtk_container_add(GTK_CONTAINER(w.root), f);
  }
  w.alarmSwitch = gtk_switch_new();
  setAccessibleName(w.alarmSwitch, "Enable Gloamer");
  gtk_container_add(GTK_CONTAINER(w.root), w.alarmSwitch);
  w.subtitle = gtk_label_new("");
  gtk_container_add(GTK_CONTAINER(w.root), w.subtitle);

  _latController->onUserEdit([this](const std::string& t) { _onLocationOrSunsetChanged(t); });
  _lngController->onUserEdit([this](const std::string& t) { _onLocationOrSunsetChanged(t); });
  _sunsetController->onUserEdit([this](const std::string& t) { _onLocationOrSunsetChanged(t); });
  _minutesController->onUserEdit([this](const std::string& t) { _onMinutesChanged(t); });
  g_signal_connect(w.alarmSwitch, "state-set",
                   G_CALLBACK(+[](GtkSwitch*, gboolean value, gpointer self) -> gboolean {
                     spawn(static_cast<_HomeScreenState*>(self)->_toggleAlarm(value != FALSE));
                     // TRUE stops GTK's default handler, which would set the switch's state to the
                     // requested value; the state follows _alarmEnabled through build instead.
                     return TRUE;
                   }),
                   this);
  // The root still has its floating reference here, which the container it is added to takes over.
  return w.root;
}

void _HomeScreenState::build() {
  Widgets& w = *_widgets;
  // A user's flip moves active ahead of state, so both are set from _alarmEnabled.
  gtk_switch_set_state(GTK_SWITCH(w.alarmSwitch), _alarmEnabled);
  gtk_switch_set_active(GTK_SWITCH(w.alarmSwitch), _alarmEnabled);
  const std::string subtitle = _alarmEnabled
                                   ? "Will alert " + std::to_string(_minutesBefore) +
                                         " min before sunset. (" + _alarmDisplayTime() + ")"
                                   : "Alarm is off";
  gtk_label_set_text(GTK_LABEL(w.subtitle), subtitle.c_str());
}

void _HomeScreenState::_onMinutesChanged(const std::string& text) {
  const auto value = readWholeNumber(text);
  // Zero is accepted; a negative number, or text that yields no number, keeps the previous
  // _minutesBefore and shows the message.
  if (value && *value >= 0) {
    _minutesBefore = *value;
  } else {
    _showSnack("Invalid Minute Value");
  }
}

void _HomeScreenState::_onLocationOrSunsetChanged(const std::string& /*text*/) {
  spawn(_savePrefs());
}

}  // namespace gloamer
