// The location button's fix, against a real GeoClue 2 daemon where one can
// run and a scripted GeoClue service for the cases the daemon cannot make.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/location/location_client.h"
#include "app/shell/services.h"
#include "app/shell/short_name.h"
#include "app/ui/snack_area.h"
#include "tests/support/geoclue_daemon.h"
#include "tests/support/geoclue_fake.h"
#include "tests/support/gui_harness.h"

namespace gloamer {
namespace {

using testing::AppWindow;
using testing::FakeGeoclue;
using testing::GeoclueDaemon;
using testing::GeolocationServer;
using testing::pumpUntil;

// The longest wait for a fix to end in a message. It is only a limit: pumpUntil returns as soon as
// its condition holds.
constexpr auto kFixTimeout = std::chrono::seconds(30);

// Only the message on screen now, not those waiting behind it. The tests below take an empty text
// to mean that nothing has been reported yet.
std::string shown(const AppWindow& app) { return app.state().snackArea()->current(); }

// Compares the whole text, so any other message leaves this waiting until the limit and then gives
// false. That is why callers print what is shown when it fails.
bool waitForSnack(const AppWindow& app, const std::string& text) {
  return pumpUntil([&] { return shown(app) == text; }, kFixTimeout);
}

// Reads the GTK entry itself, where latController and lngController give the text the state holds.
// Checking both shows that the two agree.
std::string entryText(const AppWindow& app, const char* name) {
  return gtk_entry_get_text(GTK_ENTRY(app.find(name)));
}

// The settings file as it stands; null when there is none.
nlohmann::json stored(const AppWindow& app) {
  // A missing file is read as the text "null", which parses to JSON null. Content that is not
  // valid JSON throws here, which fails the test.
  return nlohmann::json::parse(testing::readWholeFile(app.settingsFile()).value_or("null"));
}

bool storedPosition(const AppWindow& app, double latitude, double longitude) {
  // value() throws on anything but an object, so the null of a missing file is ruled out first.
  // This lets a test poll before the first save has made the file. An absent key becomes null,
  // which equals no number.
  const nlohmann::json settings = stored(app);
  return settings.is_object() && settings.value("gloamer.lat", nlohmann::json()) == latitude &&
         settings.value("gloamer.lng", nlohmann::json()) == longitude;
}

// Types into a coordinate field as the user does.
void type(const AppWindow& app, const char* name, const char* text) {
  // Replaces the whole text in one go through the widget. The tests that use this then wait for
  // the typed position in the file, so they rely on the change starting a save.
  gtk_entry_set_text(GTK_ENTRY(app.find(name)), text);
}

// A skip in SetUp keeps the test body from running, so where the daemon cannot run these tests
// count as skipped, not failed. The parameterized fixture below inherits this.
class RealGeoclue : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = GeoclueDaemon::unavailableReason();
    if (!reason.empty()) {
      GTEST_SKIP() << reason;
    }
  }
};

// A position to serve and the exact text each field must then show. The texts are written out by
// hand, so the number formatting is checked too.
struct FixCase {
  const char* name;
  double latitude;
  double longitude;
  const char* latitudeText;
  const char* longitudeText;
};

class RealGeoclueFix : public RealGeoclue, public ::testing::WithParamInterface<FixCase> {};

TEST_P(RealGeoclueFix, FillsTheFieldsOverTypedValuesAndReports) {
  const FixCase& c = GetParam();
  // The daemon needs the server's address, so the server comes first. Destruction runs the other
  // way: the window goes before the daemon, and the daemon before its server.
  GeolocationServer server(c.latitude, c.longitude, 25.0);
  GeoclueDaemon daemon(server.url(), true);
  AppWindow app;
  type(app, "Latitude", "1.5");
  type(app, "Longitude", "2.5");
  // The saves of the typing are over before the fix saves.
  ASSERT_TRUE(pumpUntil([&] { return storedPosition(app, 1.5, 2.5); })) << stored(app);

  // Nothing here holds the spawned task, so its end is seen only through the message it shows.
  spawn(app.state().getGpsLocation());
  ASSERT_TRUE(waitForSnack(app, "Location updated.")) << shown(app) << "\n" << daemon.log();
  EXPECT_EQ(app.state().latController->text(), c.latitudeText);
  EXPECT_EQ(app.state().lngController->text(), c.longitudeText);
  EXPECT_EQ(entryText(app, "Latitude"), c.latitudeText);
  EXPECT_EQ(entryText(app, "Longitude"), c.longitudeText);
  // The message comes only once the new position is in the file.
  EXPECT_TRUE(storedPosition(app, c.latitude, c.longitude)) << stored(app);
  // Shows that the position was asked of this server. How often it is asked is left open.
  EXPECT_GE(server.requests(), 1);
}

// WholeDegrees pins the decimal point: 47.0 must show as "47.0", not "47". The last argument puts
// the case's name into the test's name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Positions, RealGeoclueFix,
    ::testing::Values(FixCase{"AllDigits", 52.5200066, 13.404954, "52.5200066", "13.404954"},
                      FixCase{"WholeDegrees", 47.0, 8.0, "47.0", "8.0"},
                      FixCase{"SouthWest", -33.8688, -70.25, "-33.8688", "-70.25"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RealGeoclue, RefusedByConfigurationShowsTheDBusError) {
  GeolocationServer server(47.0, 8.0, 25.0);
  // The false here, where the other daemon tests pass true, is what makes the daemon refuse the
  // request.
  GeoclueDaemon daemon(server.url(), false);
  AppWindow app;

  spawn(app.state().getGpsLocation());
  // The daemon names the user who asked, so the end of the text depends on who runs the test: for
  // user 1000 it is "for UID 1000".
  const std::string expected =
      "GPS error: org.freedesktop.DBus.Error.AccessDenied: 'gloamer' disallowed by "
      "configuration for UID " +
      std::to_string(geteuid());
  ASSERT_TRUE(waitForSnack(app, expected)) << shown(app) << "\n" << daemon.log();
  EXPECT_EQ(app.state().latController->text(), "");
  EXPECT_EQ(app.state().lngController->text(), "");
}

// No busy state: each press has a conversation of its own and each reports.
TEST_F(RealGeoclue, TwoPressesAtOnceBothEndInAFix) {
  GeolocationServer server(46.5, 6.625, 25.0);
  GeoclueDaemon daemon(server.url(), true);
  AppWindow app;
  SnackArea& snacks = *app.state().snackArea();
  std::vector<std::string> told;
  // Hears each request for a message, even one that is then not shown again. The message area
  // alone could not tell one report from two.
  snacks.onRequest([&](const std::string& m) { told.push_back(m); });

  // Both are started before the loop is pumped again, so the second begins while the first is
  // still under way.
  spawn(app.state().getGpsLocation());
  spawn(app.state().getGpsLocation());
  ASSERT_TRUE(pumpUntil([&] { return told.size() == 2; }, kFixTimeout)) << daemon.log();
  EXPECT_EQ(told, std::vector<std::string>(2, "Location updated."));
  EXPECT_EQ(app.state().latController->text(), "46.5");
  EXPECT_EQ(app.state().lngController->text(), "6.625");
  // The second, the same as the first still showing, is not shown again.
  EXPECT_EQ(snacks.current(), "Location updated.");
  EXPECT_EQ(snacks.queued(), 0U);
}

TEST(LocationNoService, NoGeoclueOnTheBusShowsTheBusError) {
  // This test has neither daemon nor fake. If some service already owned the name, the press would
  // reach it and the expected error could not come, so the test stops here.
  ASSERT_FALSE(testing::systemBusNameHasOwner("org.freedesktop.GeoClue2"));
  AppWindow app;
  spawn(app.state().getGpsLocation());
  EXPECT_TRUE(waitForSnack(app,
                           "GPS error: org.freedesktop.DBus.Error.ServiceUnknown: The name "
                           "org.freedesktop.GeoClue2 was not provided by any .service files"))
      << shown(app);
}

// The fake is a member, so it is in place before the test body makes a window or client and
// outlives those that are locals there. Each test gets a fixture of its own, and with it a fresh
// fake.
class ScriptedGeoclue : public ::testing::Test {
 protected:
  std::vector<std::string> clientCalls(const char* member) const {
    std::vector<std::string> found;
    for (const std::string& call : fake_.calls()) {
      // Recorded calls read as path, member, arguments, for example
      // "/org/freedesktop/GeoClue2/Client/1 Start ()". The space on each side makes "Start" match
      // only as a whole word. The path is not checked.
      if (call.find(std::string(" ") + member + " ") != std::string::npos) {
        found.push_back(call);
      }
    }
    return found;
  }

  FakeGeoclue fake_;
};

TEST_F(ScriptedGeoclue, WaitsThroughNoLocationForThePublishedOne) {
  AppWindow app;
  spawn(app.state().getGpsLocation());
  const std::string clientGetAll =
      std::string(FakeGeoclue::kClientPath) + " GetAll ('org.freedesktop.GeoClue2.Client',)";
  // Once reading the client's properties is the latest call, the client has been started and asked
  // for its location. No location was scripted, so the fix now has to wait.
  ASSERT_TRUE(pumpUntil([&] {
    const auto calls = fake_.calls();
    return !calls.empty() && calls.back() == clientGetAll;
  }));
  // The checks below are that nothing happened, so the loop runs a little longer to give a wrong
  // result time to appear.
  testing::pumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(shown(app), "");
  EXPECT_EQ(app.state().latController->text(), "");
  // Null means that there is no settings file at all: waiting for a fix saves nothing.
  EXPECT_EQ(stored(app), nullptr);

  fake_.publish({47.5, 8.25});
  ASSERT_TRUE(waitForSnack(app, "Location updated.")) << shown(app);
  EXPECT_EQ(app.state().latController->text(), "47.5");
  EXPECT_EQ(app.state().lngController->text(), "8.25");
  EXPECT_TRUE(storedPosition(app, 47.5, 8.25)) << stored(app);

  const std::string manager = "/org/freedesktop/GeoClue2/Manager";
  const std::string client = FakeGeoclue::kClientPath;
  const std::string set = client + " Set ('org.freedesktop.GeoClue2.Client', ";
  // The whole conversation in order, so an extra, missing or moved call fails. The three
  // properties are set before Start, and Stop follows the reading of the location.
  EXPECT_EQ(fake_.calls(), (std::vector<std::string>{
                               manager + " GetAll ('org.freedesktop.GeoClue2.Manager',)",
                               manager + " GetClient ()",
                               set + "'DesktopId', <'gloamer'>)",
                               set + "'RequestedAccuracyLevel', <uint32 6>)",
                               set + "'DistanceThreshold', <uint32 0>)",
                               client + " Start ()",
                               clientGetAll,
                               client + "/Location/1 GetAll ('org.freedesktop.GeoClue2.Location',)",
                               client + " Stop ()",
                           }));
}

// The manager may announce any names; only its own properties are kept.
TEST_F(ScriptedGeoclue, KeepsOnlyTheManagersOwnProperties) {
  fake_.locateOnStart(FakeGeoclue::Fix{47.0, 8.0});
  AppWindow app;
  spawn(app.state().getGpsLocation());
  ASSERT_TRUE(waitForSnack(app, "Location updated.")) << shown(app);
  const LocationClient& client = *app.services().location;
  fake_.announceManagerChange(true, 5000);
  // InUse turning true shows that the announcement has arrived. Without this wait the names could
  // be collected before it, and the check would pass without testing anything.
  ASSERT_TRUE(pumpUntil([&] {
    const auto found = client.managerProperties().find("InUse");
    return found != client.managerProperties().end() &&
           g_variant_get_boolean(found->second.get()) != FALSE;
  }));
  std::vector<std::string> names;
  for (const auto& [name, value] : client.managerProperties()) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"AvailableAccuracyLevel", "InUse"}));
}

// The position stays on screen; the failed save stays shown as such, and
// the fix's own outcome shows as a message.
TEST_F(ScriptedGeoclue, AFailedSaveAfterTheFixIsToldBesideIt) {
  fake_.locateOnStart(FakeGeoclue::Fix{47.0, 8.0});
  // Declared before the window that uses its path, so it is still there while the window closes.
  testing::UnsavableSettings settings;
  AppWindow app(settings.path());
  spawn(app.state().getGpsLocation());
  ASSERT_TRUE(pumpUntil([&] { return shown(app) == "Location updated."; })) << shown(app);
  EXPECT_EQ(entryText(app, "Latitude"), "47.0");
  EXPECT_EQ(entryText(app, "Longitude"), "8.0");
  EXPECT_TRUE(testing::showsTheFailedSaveAlone(*app.state().bannerArea()));
}

TEST_F(ScriptedGeoclue, LocationWithoutAccuracyIsAnError) {
  // The third value leaves the accuracy out. Latitude and longitude are both valid here, yet the
  // field must stay empty: an incomplete location is refused whole.
  fake_.locateOnStart(FakeGeoclue::Fix{47.0, 8.0, false});
  AppWindow app;
  spawn(app.state().getGpsLocation());
  EXPECT_TRUE(waitForSnack(app,
                           "GPS error: The location /org/freedesktop/GeoClue2/Client/1/Location/1 "
                           "has no Accuracy"))
      << shown(app);
  EXPECT_EQ(app.state().latController->text(), "");
  // A client that was started is stopped again, even when the fix failed.
  EXPECT_TRUE(pumpUntil([&] { return fake_.received("Stop"); }));
}

// The refused text must begin with "Latitude" or "Longitude", because the test picks the range in
// the expected message from that word.
struct PositionCase {
  const char* name;
  double latitude;
  double longitude;
  const char* refused;  // what the message names as refused; null: a position
};

class ScriptedGeoclueFix : public ScriptedGeoclue,
                           public ::testing::WithParamInterface<PositionCase> {};

// A fix that is no position on the earth changes no field and stores
// nothing; the poles and the antimeridian are positions.
TEST_P(ScriptedGeoclueFix, TakesOnlyAPositionOnTheEarth) {
  const PositionCase& c = GetParam();
  fake_.locateOnStart(FakeGeoclue::Fix{c.latitude, c.longitude});
  AppWindow app;
  type(app, "Latitude", "1.5");
  type(app, "Longitude", "2.5");
  // The typed position must be stored before the fix starts. Otherwise a late save of the typing
  // could be mistaken for an effect of the fix, or hide one.
  ASSERT_TRUE(pumpUntil([&] { return storedPosition(app, 1.5, 2.5); })) << stored(app);
  spawn(app.state().getGpsLocation());
  // Waits for any message rather than the expected one, so a wrong message fails at once instead
  // of after the full limit.
  ASSERT_TRUE(pumpUntil([&] { return !shown(app).empty(); }, kFixTimeout));
  if (c.refused == nullptr) {
    EXPECT_EQ(shown(app), "Location updated.");
    EXPECT_TRUE(storedPosition(app, c.latitude, c.longitude)) << stored(app);
    return;
  }
  const std::string refused = c.refused;
  // True if the text starts with "Latitude". For "Longitude 1000.0" it is false, and the message
  // must read "GPS error: Longitude 1000.0 of the location
  // /org/freedesktop/GeoClue2/Client/1/Location/1 is not within -180 to 180 degrees".
  const bool latitude = refused.rfind("Latitude", 0) == 0;
  const std::string expected = "GPS error: " + refused + " of the location " +
                               FakeGeoclue::kClientPath + "/Location/1 is not within " +
                               (latitude ? "-90 to 90" : "-180 to 180") + " degrees";
  EXPECT_EQ(shown(app), expected);
  EXPECT_EQ(entryText(app, "Latitude"), "1.5");
  EXPECT_EQ(entryText(app, "Longitude"), "2.5");
  EXPECT_TRUE(storedPosition(app, 1.5, 2.5)) << stored(app);
}

// NaN compares false with every number, so a check written as "below -90 or above 90" would let it
// through. The NaN cases guard against that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Each refused case has just one bad coordinate, so the message must name the right one. The
// limits themselves count as positions: latitude 90.0 is taken and 90.000001 refused, longitude
// -180.0 is taken and -180.00001 refused.
INSTANTIATE_TEST_SUITE_P(
    Positions, ScriptedGeoclueFix,
    ::testing::Values(
        PositionCase{"LatitudeNaN", kNaN, 8.0, "Latitude NaN"},
        PositionCase{"LongitudeNaN", 47.0, kNaN, "Longitude NaN"},
        PositionCase{"LatitudeInfinity", kInfinity, 8.0, "Latitude Infinity"},
        PositionCase{"LatitudeMinusInfinity", -kInfinity, 8.0, "Latitude -Infinity"},
        PositionCase{"LongitudeInfinity", 47.0, kInfinity, "Longitude Infinity"},
        PositionCase{"LongitudeMinusInfinity", 47.0, -kInfinity, "Longitude -Infinity"},
        PositionCase{"Latitude1000", 1000.0, 8.0, "Latitude 1000.0"},
        PositionCase{"Longitude1000", 47.0, 1000.0, "Longitude 1000.0"},
        PositionCase{"LatitudeHuge", 1e308, 8.0, "Latitude 1e+308"},
        PositionCase{"LatitudeMinusHuge", -1e308, 8.0, "Latitude -1e+308"},
        PositionCase{"LongitudeMinusHuge", 47.0, -1e308, "Longitude -1e+308"},
        PositionCase{"JustBeyondTheNorthPole", 90.000001, 8.0, "Latitude 90.000001"},
        PositionCase{"JustBeyondTheAntimeridian", 47.0, -180.00001, "Longitude -180.00001"},
        PositionCase{"SouthPoleOnTheAntimeridian", -90.0, 180.0, nullptr},
        PositionCase{"NorthPoleOnTheAntimeridian", 90.0, -180.0, nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

struct ErrorCase {
  const char* name;
  const char* errorName;
  const char* message;
  const char* expected;
};

class ScriptedGeoclueError : public ScriptedGeoclue,
                             public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ScriptedGeoclueError, DescribesTheErrorReply) {
  const ErrorCase& c = GetParam();
  // The error is the reply to Start, so the fix fails before there is any location to read.
  fake_.failStart(c.errorName, c.message);
  AppWindow app;
  spawn(app.state().getGpsLocation());
  EXPECT_TRUE(waitForSnack(app, c.expected)) << shown(app);
  EXPECT_EQ(app.state().latController->text(), "");
}

// With an empty message the text ends after the error's name, without a trailing colon and space.
INSTANTIATE_TEST_SUITE_P(
    Replies, ScriptedGeoclueError,
    ::testing::Values(ErrorCase{"WithMessage", "org.example.GeoClue.Error.NoFix", "no fix today",
                                "GPS error: org.example.GeoClue.Error.NoFix: no fix today"},
                      ErrorCase{"WithoutMessage", "org.example.GeoClue.Error.Silent", "",
                                "GPS error: org.example.GeoClue.Error.Silent"}),
    [](const auto& p) { return std::string(p.param.name); });

// A long error shows at once, cut between characters of two bytes each.
TEST_F(ScriptedGeoclue, ALongErrorShowsAtOnce) {
  // Comes to 40000 bytes in 20000 characters. A cut at an arbitrary byte could split a character
  // and leave text that is not valid UTF-8.
  std::string message;
  for (int i = 0; i < 20000; ++i) {
    message += "\u00e9";
  }
  fake_.failStart("org.example.GeoClue.Error.Long", message);
  AppWindow app;
  // Capturing starts before the press, so whatever is written to stderr while the long message is
  // shown is there for the check.
  testing::CapturedStderr stderrText;
  spawn(app.state().getGpsLocation());
  ASSERT_TRUE(pumpUntil([&] { return !shown(app).empty(); }, kFixTimeout));
  EXPECT_TRUE(testing::showsCutShort(*app.state().snackArea(),
                                     "GPS error: org.example.GeoClue.Error.Long: " + message,
                                     stderrText));
  EXPECT_EQ(app.state().latController->text(), "");
}

// Leaving the screen while a fix waits ends the conversation quietly.
TEST_F(ScriptedGeoclue, DisposeWhileWaitingStopsTheClient) {
  // Held by pointer so that the window can be destroyed in the middle of the test, while the fake
  // goes on recording.
  auto app = std::make_unique<AppWindow>();
  spawn(app->state().getGpsLocation());
  // Stop can only be expected for a client that was started, so the window must not go before
  // Start has arrived. With no location scripted, the fix is still waiting then.
  ASSERT_TRUE(pumpUntil([&] { return !clientCalls("Start").empty(); }));
  testing::pumpFor(std::chrono::milliseconds(50));
  app.reset();
  EXPECT_TRUE(pumpUntil([&] { return fake_.received("Stop"); }));
}

// A client that goes while its fix waits for a location: the fix ends as
// cancelled without touching the freed client, and GeoClue's client is stopped.
TEST_F(ScriptedGeoclue, AClientDestroyedMidFixEndsItAsCancelled) {
  auto client = std::make_unique<LocationClient>(LocationClient::Variant::Generic, &readShortName);
  // The task is held here instead of spawned, so the test can see how it ends after the client has
  // gone.
  Task<LocationClient::Position> fix =
      client->currentPosition(LocationClient::Accuracy::High, 0, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return !clientCalls("Start").empty(); }));
  testing::pumpFor(std::chrono::milliseconds(50));
  ASSERT_FALSE(fix.done());
  client.reset();
  ASSERT_TRUE(pumpUntil([&] { return fix.done(); }));
  // With no coroutine awaiting the task, its result is taken by hand. This comes only after done()
  // is true, and it rethrows what ended the fix.
  EXPECT_THROW(fix.await_resume(), Cancelled);
  EXPECT_TRUE(pumpUntil([&] { return fake_.received("Stop"); }));
}

// The GNOME variant consults the desktop's switch, read from the installed
// schema and the memory backend that the test environment selects.
class GnomeSwitch : public ScriptedGeoclue, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // This comes first because the test writes the desktop's location switch below. With another
    // backend that could change the real setting of whoever runs it. A failed assertion here also
    // keeps the test body from running.
    const char* backend = std::getenv("GSETTINGS_BACKEND");
    ASSERT_TRUE(backend != nullptr && std::string(backend) == "memory")
        << "run through scripts/test-env, which keeps settings in memory";
    // g_settings_new ends the whole process when the schema is not installed, so the schema is
    // looked up first and its absence becomes an ordinary failure. The default source can itself
    // be null.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source != nullptr ? g_settings_schema_source_lookup(
                                                      source, "org.gnome.system.location", TRUE)
                                                : nullptr;
    ASSERT_NE(schema, nullptr) << "gsettings-desktop-schemas is not installed";
    g_settings_schema_unref(schema);
    GObjectPtr<GSettings> settings(g_settings_new("org.gnome.system.location"));
    // The value stays in the memory backend after this settings object is released, and the client
    // reads it there. It is written for both cases, so neither depends on what the other left.
    g_settings_set_boolean(settings.get(), "enabled", GetParam() ? TRUE : FALSE);
  }
};

TEST_P(GnomeSwitch, DecidesWhetherGeoclueIsAsked) {
  const bool enabled = GetParam();
  // Scripted for both cases: with the switch off a fix would still be there for the asking, so
  // only the switch can account for the refusal.
  fake_.locateOnStart(FakeGeoclue::Fix{47.0, 8.0});
  Services gnome = testing::boundServices();
  // Only the location service is replaced, and before the window is made, since the window takes
  // the services over.
  gnome.location = std::make_unique<LocationClient>(LocationClient::Variant::Gnome, &readShortName);
  AppWindow app(std::nullopt, std::move(gnome));

  spawn(app.state().getGpsLocation());
  if (enabled) {
    EXPECT_TRUE(waitForSnack(app, "Location updated.")) << shown(app);
    EXPECT_FALSE(fake_.calls().empty());
  } else {
    EXPECT_TRUE(waitForSnack(app, "Location services are disabled.")) << shown(app);
    // Gives a late call time to arrive before the check that there was none. With the switch off
    // not even the manager's properties may be read.
    testing::pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(fake_.calls(), std::vector<std::string>{});
    EXPECT_EQ(app.state().latController->text(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Switch, GnomeSwitch, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "On" : "Off"; });

}  // namespace
}  // namespace gloamer
