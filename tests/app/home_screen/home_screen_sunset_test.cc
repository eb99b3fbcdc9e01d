#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/alarm/sunset_alarm.h"
#include "app/alarm/wall_clock_timer.h"
#include "app/home_screen/home_screen_widgets.h"
#include "app/lookup/https_get.h"
#include "app/lookup/sunset_lookup_config.h"
#include "app/settings/preference_store.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/gui_harness.h"
#include "tests/support/hostile_server.h"
#include "tests/support/https_server.h"
#include "tests/support/local_zone.h"
#include "tests/support/run_task.h"

namespace gloamer {
namespace {

using testing::AppWindow;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpsServer;
using testing::pumpUntil;
using testing::readWholeFile;
using testing::runTask;

// The latitude stands as 48.0 although the tests enter 48: the text is parsed and written out
// again as a number, not passed through.
const char* const kQuery =
    "latitude=48.0&longitude=2.35&daily=sunset&timezone=auto&forecast_days=1";
const std::string kGoodBody =
    R"({"latitude":48.0,"daily":{"time":["2024-06-21"],"sunset":["2024-06-21T21:33"]}})";

// Gives no charset on purpose; the cases below expect such a reply to be read as UTF-8.
HttpResponse json(unsigned status, const std::string& body) {
  return {status, {{"Content-Type", "application/json"}}, body};
}

// Points every lookup of the process at a server of the test, and back at
// what it was afterwards.
class LookupTarget {
 public:
  explicit LookupTarget(const std::string& baseUrl, HttpLimits limits = {})
      : saved_(sunsetLookupConfig()) {
    sunsetLookupConfig() = {baseUrl, GObjectPtr<GTlsDatabase>::ref(HttpsServer::clientTrust()),
                            limits};
  }
  ~LookupTarget() { sunsetLookupConfig() = saved_; }
  LookupTarget(const LookupTarget&) = delete;
  LookupTarget& operator=(const LookupTarget&) = delete;

 private:
  SunsetLookupConfig saved_;
};

// The settings file's content after a save with this sunset time, and with
// the position of a lookup when it was saved too.
std::string storedSettings(const std::string& sunset, bool withPosition) {
  // Compared byte for byte, so the order of the keys and the form of the numbers count: the
  // latitude is 48.0, not 48. The sunset goes in unescaped, so it must hold nothing that JSON
  // would escape.
  return R"({"gloamer.sunset_time":")" + sunset +
         R"(","gloamer.alarm_enabled":false,"gloamer.minutes_before":30)" +
         (withPosition ? R"(,"gloamer.lat":48.0,"gloamer.lng":2.35})" : "}");
}

// The app in its window, a sunset time already in the field, and a lookup run
// against a server.
class Lookup {
 public:
  explicit Lookup(const std::string& baseUrl,
                  const std::optional<std::filesystem::path>& dataHome = std::nullopt,
                  HttpLimits limits = {})
      : target_(baseUrl, limits), app_(dataHome) {
    state().sunsetController->setText("18:00");
  }

  HomeScreenState& state() const { return app_.state(); }
  AppWindow& app() { return app_; }

  // The lookup begins within this call: when it returns, isFetching is set, or for coordinates
  // that are no numbers the task is already done. The caller keeps the task and pumps the main
  // loop until it ends.
  Task<> start(const std::string& latitude = "48", const std::string& longitude = "2.35") {
    state().latController->setText(latitude);
    state().lngController->setText(longitude);
    return state().fetchSunset();
  }

  // Runs one lookup to its end; given a server, holds its reply meanwhile to
  // see the button while the lookup waits.
  void run(HttpsServer* held = nullptr) {
    // Has to come before start(), or the reply could go out before the button is looked at.
    if (held != nullptr) {
      held->hold();
    }
    Task<> task = start();
    if (held != nullptr) {
      // A failed ASSERT returns from run() only, so the calling test goes on to its own checks.
      ASSERT_TRUE(pumpUntil([&] { return held->waiting() == 1; }));
      EXPECT_EQ(button(), "spinner, disabled");
      held->release();
    }
    ASSERT_TRUE(pumpUntil([&] { return task.done(); }));
    EXPECT_FALSE(state().isFetching);
    EXPECT_EQ(button(), "glyph, enabled");
  }

  // What the fetch button shows once the screen is rebuilt.
  std::string button() const {
    state().flushBuild();
    const TonalIconButton& fetch = *state().widgets->fetchButton;
    return std::string(fetch.busy() ? "spinner" : "glyph") +
           (gtk_widget_is_sensitive(fetch.widget()) != FALSE ? ", enabled" : ", disabled");
  }

  std::string snack() const { return state().snackArea()->current(); }
  // Every message shown or waiting to be shown, oldest first.
  std::vector<std::string> messages() const {
    const SnackArea& snacks = *state().snackArea();
    std::vector<std::string> all(snacks.waiting().begin(), snacks.waiting().end());
    if (!snacks.current().empty()) {
      all.insert(all.begin(), snacks.current());
    }
    return all;
  }
  std::string field() const { return state().sunsetController->text(); }
  std::string stored() const { return readWholeFile(app_.settingsFile()).value_or("<no file>"); }

 private:
  // Declared before the window, so the configuration is in place when the window is built and goes
  // back only after the window is destroyed.
  LookupTarget target_;
  AppWindow app_;
};

TEST(SunsetLookup, SendsOneEmptyGetWithTheCoordinatesRewrittenAndNoHeaderOfOurs) {
  HttpsServer server;
  server.reply(json(200, kGoodBody));
  Lookup lookup(server.baseUrl());
  // The blanks around the longitude must not reach the query, which holds a plain 2.35.
  Task<> task = lookup.start("48", " 2.35 ");
  ASSERT_TRUE(pumpUntil([&] { return task.done(); }));
  // An ASSERT, because the next line reads the first element.
  ASSERT_EQ(server.requests().size(), 1U);
  const HttpRequest& request = server.requests()[0];
  EXPECT_EQ(request.requestLine(), std::string("GET /v1/forecast?") + kQuery + " HTTP/1.1");
  // Only what the client library adds by itself, and the empty body's length.
  std::vector<std::string> names;
  // An absent header would simply skip its value check here; the comparison of the names below is
  // what proves that both are present.
  for (const auto& [name, value] : request.headers) {
    names.push_back(name);
    if (name == "Content-Length") {
      EXPECT_EQ(value, "0");
    }
    if (name == "User-Agent") {
      // The libsoup version is asked of the loaded library at run time, so it stays right when
      // that differs from the headers compiled against.
      EXPECT_EQ(value, "gloamer/" GLOAMER_VERSION " libsoup/" +
                           std::to_string(soup_get_major_version()) + "." +
                           std::to_string(soup_get_minor_version()) + "." +
                           std::to_string(soup_get_micro_version()));
    }
  }
  // Sorted because the order of the headers is not under test. Comparing the whole list also
  // catches an extra or a repeated header.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Accept-Encoding", "Connection", "Content-Length",
                                             "Host", "User-Agent"}));
}

// One row of the table: a reply and what it must lead to. A snack that begins with "Sunset: " also
// marks the row as a success, which decides the settings file expected afterwards.
struct ReplyCase {
  const char* name;
  HttpResponse response;
  std::string snack;
  std::string field;  // the sunset field afterwards; it held 18:00
};

TEST(SunsetLookup, ReportsEachKindOfReply) {
  // A good reply padded with blanks to a size.
  const auto padded = [](size_t size) {
    return json(200, kGoodBody + std::string(size - kGoodBody.size(), ' '));
  };
  const std::vector<ReplyCase> cases = {
      {"good", json(200, kGoodBody), "Sunset: 21:33", "21:33"},
      {"at the body's limit", padded(kMaxReplyBody), "Sunset: 21:33", "21:33"},
      {"one byte over the body's limit", padded(kMaxReplyBody + 1),
       "Network error: reply too large (over 64 KiB)", "18:00"},
      // Where the sun does not set (or rise) the service says midnight.
      {"polar night",
       json(200, R"({"daily":{"time":["2026-12-21"],"sunset":["2026-12-21T00:00"]}})"),
       "No sunset today at this position.", "18:00"},
      {"midnight sun",
       json(200, R"({"daily":{"time":["2026-06-21"],"sunset":["2026-06-22T00:00"]}})"),
       "No sunset today at this position.", "18:00"},
      {"older server, no sunset", json(200, R"({"daily":{"sunset":["1970-01-01T00:00"]}})"),
       "No sunset today at this position.", "18:00"},
      {"midnight of one digit", json(200, R"({"daily":{"sunset":["2026-12-21T0:00"]}})"),
       "No sunset today at this position.", "18:00"},
      {"sunset just after midnight",
       json(200, R"({"daily":{"time":["2026-06-21"],"sunset":["2026-06-22T00:04"]}})"),
       "Sunset: 00:04", "00:04"},
      {"not found", json(404, kGoodBody), "API error: 404", "18:00"},
      {"server error", json(500, "oops"), "API error: 500", "18:00"},
      {"another 2xx", json(201, kGoodBody), "API error: 201", "18:00"},
      {"redirect without Location", json(302, kGoodBody), "API error: 302", "18:00"},
      {"no T", json(200, R"({"daily":{"sunset":["2024-06-21"]}})"),
       "Network error: the reply's sunset has no time part", "18:00"},
      {"empty sunset list", json(200, R"({"daily":{"sunset":[]}})"),
       "Network error: the reply's sunset list is empty", "18:00"},
      {"no daily", json(200, R"({"hourly":{"sunset":["2024-06-21T21:33"]}})"),
       "Network error: the reply has no daily data", "18:00"},
      {"number for the string", json(200, R"({"daily":{"sunset":[1718998380]}})"),
       "Network error: the reply's first sunset is not a text", "18:00"},
      {"not JSON", json(200, "<html></html>"), "Network error: the reply is not JSON (at byte 1)",
       "18:00"},
      {"Content-Type that does not parse",
       {200, {{"Content-Type", "application/json; charset"}}, kGoodBody},
       "Network error: the reply's Content-Type is not a media type",
       "18:00"},
      // A piece that is no time of day is the service's error, named as
      // decoded: \xE9 alone is no UTF-8, only ISO-8859-1 reads it, as é.
      {"no Content-Type, byte above 127",
       {200,
        {},
        R"({"daily":{"sunset":["2024-06-21T21:33)"
        "\xE9"
        R"("]}})"},
       "API error: the reply's sunset \"21:33\u00e9\" is not a time of day",
       "18:00"},
      {"application/json is UTF-8", json(200, "{\"daily\":{\"sunset\":[\"xT21:33\u00e9\"]}}"),
       "API error: the reply's sunset \"21:33\u00e9\" is not a time of day", "18:00"},
      {"a word for the time", json(200, R"({"daily":{"sunset":["2024-06-21Tbanana"]}})"),
       "API error: the reply's sunset \"banana\" is not a time of day", "18:00"},
      {"one digit of minutes", json(200, R"({"daily":{"sunset":["2024-06-21T7:5"]}})"),
       "API error: the reply's sunset \"7:5\" is not a time of day", "18:00"},
      {"one digit of hours", json(200, R"({"daily":{"sunset":["2024-06-21T7:05"]}})"),
       "Sunset: 7:05", "7:05"},
      {"a time past the day's", json(200, R"({"daily":{"sunset":["2024-06-21T99:99"]}})"),
       "API error: the reply's sunset \"99:99\" is not a time of day", "18:00"},
      {"an offset that is text",
       json(200, R"({"daily":{"sunset":["2024-06-21T21:33"]},"utc_offset_seconds":"3600"})"),
       "API error: the reply's utc_offset_seconds is not a number", "18:00"},
      {"an offset beyond a double",
       json(200, R"({"daily":{"sunset":["2024-06-21T21:33"]},"utc_offset_seconds":1e400})"),
       "API error: the reply's utc_offset_seconds is not a whole number of seconds within "
       "\u00b118 h",
       "18:00"},
      {"an offset no place has",
       json(200, R"({"daily":{"sunset":["2024-06-21T21:33"]},"utc_offset_seconds":90000})"),
       "API error: the reply's utc_offset_seconds is not a whole number of seconds within "
       "\u00b118 h",
       "18:00"},
      {"application/json, malformed UTF-8",
       json(200, R"({"daily":{"sunset":["2024-06-21T21:33)"
                 "\xE9"
                 R"("]}})"),
       "Network error: the reply is not valid UTF-8", "18:00"},
      {"unknown charset is ISO-8859-1",
       {200,
        {{"Content-Type", "application/json; charset=utf-16"}},
        "{\"daily\":{\"sunset\":[\"xT21:33\u00e9\"]}}"},
       "API error: the reply's sunset \"21:33\u00c3\u00a9\" is not a time of day",
       "18:00"},
      {"US-ASCII with a high byte",
       {200,
        {{"Content-Type", "application/json; charset=US-ASCII"}},
        "{\"daily\":{\"sunset\":[\"xT21:33\u00e9\"]}}"},
       "Network error: the reply is not valid US-ASCII",
       "18:00"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server;
    server.reply(c.response);
    Lookup lookup(server.baseUrl());
    runTask(lookup.state().savePrefs());
    ASSERT_EQ(lookup.stored(), storedSettings("18:00", false));
    lookup.run(&server);
    EXPECT_EQ(lookup.snack(), c.snack);
    EXPECT_EQ(lookup.field(), c.field);
    const bool found = c.snack.rfind("Sunset: ", 0) == 0;
    EXPECT_EQ(lookup.stored(),
              found ? storedSettings(c.field, true) : storedSettings("18:00", false));
    EXPECT_EQ(server.requests().size(), 1U);
  }
}

// Answers the first `redirects` requests with a redirect, each of another
// kind, then the good reply.
void redirectTimes(HttpsServer& server, size_t redirects) {
  server.setHandler([&server, redirects](const HttpRequest& request) -> HttpResponse {
    static const unsigned kinds[] = {301, 302, 303, 307, 308, 302};
    // The request being answered is already in the list, so this starts at 1. With five redirects,
    // requests 1 to 5 are sent on to /hop/1 to /hop/5, and the sixth, for /hop/5, gets the good
    // reply.
    const size_t seen = server.requests().size();
    if (seen > redirects) {
      return json(200, kGoodBody);
    }
    // Relative and absolute targets both resolve against the current address.
    const std::string target = "/hop/" + std::to_string(seen) + "?" + request.query;
    // Request 1 gets a 301 with a relative target, request 2 a 302 with an absolute one, and so
    // on, so five hops meet all five status codes and both forms of address.
    return {kinds[(seen - 1) % 6],
            {{"Location", seen % 2 == 0 ? server.baseUrl() + target : target}},
            ""};
  });
}

TEST(SunsetLookup, FollowsFiveRedirectsAsGetAndRefusesTheSixth) {
  {
    HttpsServer server;
    redirectTimes(server, 5);
    Lookup lookup(server.baseUrl());
    lookup.run();
    EXPECT_EQ(lookup.snack(), "Sunset: 21:33");
    ASSERT_EQ(server.requests().size(), 6U);
    for (const HttpRequest& request : server.requests()) {
      EXPECT_EQ(request.method, "GET");
      // The handler copies the query into each target, so this shows that the query of a Location
      // is kept at every hop.
      EXPECT_EQ(request.query, kQuery);
    }
    EXPECT_EQ(server.requests()[5].path, "/hop/5");
  }
  {
    HttpsServer server;
    redirectTimes(server, 6);
    Lookup lookup(server.baseUrl());
    lookup.run();
    EXPECT_EQ(lookup.snack(), "Network error: too many redirects");
    EXPECT_EQ(lookup.field(), "18:00");
    // The first request and the five redirects followed. The sixth request is answered with one
    // more redirect, and no seventh request goes out.
    EXPECT_EQ(server.requests().size(), 6U);
  }
}

TEST(SunsetLookup, AnUnreachableServiceIsNamedByItsUrl) {
  testing::RefusingPort port;
  const std::string base = "https://127.0.0.1:" + std::to_string(port.port());
  Lookup lookup(base);
  lookup.run();
  const std::string snack = lookup.snack();
  // The words between the prefix and this ending are left open; only the two ends of the message
  // are compared.
  const std::string ending = ", uri=" + base + "/v1/forecast?" + kQuery;
  EXPECT_EQ(snack.rfind("Network error: ", 0), 0U) << snack;
  // An ASSERT, because for a shorter snack the subtraction below would wrap round and substr would
  // throw.
  ASSERT_GE(snack.size(), ending.size());
  EXPECT_EQ(snack.substr(snack.size() - ending.size()), ending) << snack;
  EXPECT_EQ(lookup.field(), "18:00");
}

TEST(SunsetLookup, AnUntrustedCertificateFails) {
  HttpsServer server(HttpsServer::Certificate::Untrusted);
  server.reply(json(200, kGoodBody));
  Lookup lookup(server.baseUrl());
  lookup.run();
  const std::string snack = lookup.snack();
  EXPECT_EQ(snack.rfind("Network error: ", 0), 0U) << snack;
  // Unlike a refused connection, a refused certificate is reported without the address.
  EXPECT_EQ(snack.find(", uri="), std::string::npos) << snack;
  // The handshake fails before any HTTP is sent, so the coordinates never reach the server.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(lookup.field(), "18:00");
}

TEST(SunsetLookup, CoordinatesThatAreNoNumbersSendNothing) {
  HttpsServer server;
  server.reply(json(200, kGoodBody));
  // Each row spoils one coordinate and keeps the other valid, so either alone must stop the
  // lookup. A decimal comma counts as no number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "2.35"}, {"", "2.35"}, {"48", "2,35"}, {"48", ""}};
  for (const auto& [latitude, longitude] : cases) {
    SCOPED_TRACE(latitude + " / " + longitude);
    Lookup lookup(server.baseUrl());
    Task<> task = lookup.start(latitude, longitude);
    // Over before anything waited, and the flag never set: no spinner.
    EXPECT_TRUE(task.done());
    EXPECT_FALSE(lookup.state().isFetching);
    EXPECT_EQ(lookup.button(), "glyph, enabled");
    EXPECT_EQ(lookup.snack(), "Enter valid latitude and longitude first.");
    EXPECT_EQ(lookup.field(), "18:00");
  }
  // One server serves all four rows, so this single check covers them together.
  EXPECT_TRUE(server.requests().empty());
}

// The new time stays in the field; the failed save stays shown as such,
// and the lookup's own outcome shows as a message.
TEST(SunsetLookup, AFailedSaveIsToldBesideTheSunset) {
  HttpsServer server;
  server.reply(json(200, kGoodBody));
  testing::UnsavableSettings settings;
  Lookup lookup(server.baseUrl(), settings.path());
  lookup.run();
  EXPECT_EQ(lookup.field(), "21:33");
  EXPECT_EQ(lookup.snack(), "Sunset: 21:33");
  EXPECT_TRUE(testing::showsTheFailedSaveAlone(*lookup.state().bannerArea()));
}

TEST(SunsetLookup, TheResultOverwritesWhatWasTypedMeanwhile) {
  HttpsServer server;
  server.reply(json(200, kGoodBody));
  server.hold();
  Lookup lookup(server.baseUrl());
  Task<> task = lookup.start();
  // Set within start() itself, before the main loop has had a turn.
  EXPECT_TRUE(lookup.state().isFetching);
  ASSERT_TRUE(pumpUntil([&] { return server.waiting() == 1; }));
  // The fields stay editable; the pending lookup keeps the numbers it sent.
  gtk_entry_set_text(GTK_ENTRY(lookup.app().find("Sunset time (HH:MM)")), "19:00");
  gtk_entry_set_text(GTK_ENTRY(lookup.app().find("Latitude")), "50");
  EXPECT_TRUE(lookup.state().isFetching);
  server.release();
  ASSERT_TRUE(pumpUntil([&] { return task.done(); }));
  EXPECT_EQ(lookup.field(), "21:33");
  EXPECT_EQ(lookup.snack(), "Sunset: 21:33");
  EXPECT_FALSE(lookup.state().isFetching);
  // Editing the latitude during the lookup started no second one.
  EXPECT_EQ(server.requests().size(), 1U);
}

// The service answers on the clock of the place; the field, the file and the
// alarm take the same instant on this computer's. With the switch on, the
// alarm moves to the sunset looked up and comes before it, whatever the two
// zones and the date, and the lookup confirms it as switching on would.
TEST(SunsetLookup, TheSunsetOnTheComputersClockMovesTheAlarm) {
  using testing::utcUs;
  constexpr int64_t kMinuteUs = 60'000'000;
  struct Case {
    const char* what;
    const char* zone;
    int64_t now;
    const char* sunset;  // as the service sends it
    int offset;
    const char* shown;
    int64_t realSunset;
    const char* fires;  // HH:MM of the moved alarm
    bool tomorrow;      // sunset ahead, its alarm already past
  };
  const Case cases[] = {
      {"Tokyo from Berlin", "Europe/Berlin", utcUs(2026, 12, 31, 6, 0), "2026-12-31T16:40", 32400,
       "08:40", utcUs(2026, 12, 31, 7, 40), "08:10", false},
      {"the day clocks go forward here", "Europe/Berlin", utcUs(2027, 3, 28, 10, 0),
       "2027-03-28T19:00", 3600, "20:00", utcUs(2027, 3, 28, 18, 0), "19:30", false},
      {"onto the computer's next day", "Pacific/Auckland", utcUs(2027, 6, 15, 19, 0),
       "2027-06-15T21:20", 3600, "08:20", utcUs(2027, 6, 15, 20, 20), "07:50", false},
      {"its alarm already past", "UTC", utcUs(2027, 6, 15, 18, 20), "2027-06-15T18:40", 0, "18:40",
       utcUs(2027, 6, 16, 18, 40), "18:10", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LocalZone zone(c.zone);
    testing::FixedClock clock(c.now);
    HttpsServer server;
    server.reply(json(200, std::string(R"({"utc_offset_seconds":)") + std::to_string(c.offset) +
                               R"(,"daily":{"sunset":[")" + c.sunset + R"("]}})"));
    Lookup lookup(server.baseUrl());
    HomeScreenState& s = lookup.state();
    // The start-up load sets the switch from the (empty) store first.
    ASSERT_TRUE(pumpUntil([&] { return lookup.app().services().preferences->isOpen(); }));
    // Armed for the 18:00 in the field, quietly.
    s.alarm().restore(true);
    s.alarm().move(SunsetAlarm::Move::Quietly);
    ASSERT_EQ(s.alarm().state(), SunsetAlarm::State::Armed);
    const auto old = s.alarm().timer();
    lookup.run();
    std::vector<std::string> told{std::string("Sunset: ") + c.shown};
    if (c.tomorrow) {
      told.emplace_back("Alarm time is in the past. Will fire tomorrow.");
    }
    told.push_back(std::string("Alarm set for ") + c.fires + " (app must stay open)");
    EXPECT_EQ(lookup.messages(), told);
    EXPECT_EQ(lookup.field(), c.shown);
    EXPECT_NE(lookup.stored().find(std::string(R"("gloamer.sunset_time":")") + c.shown + "\""),
              std::string::npos)
        << lookup.stored();
    EXPECT_FALSE(old->pending());
    ASSERT_EQ(s.alarm().state(), SunsetAlarm::State::Armed);
    const int64_t alarmUs = s.alarm().setting()->plan.alarmUs;
    EXPECT_EQ(alarmUs, c.realSunset - 30 * kMinuteUs);
    EXPECT_EQ(s.alarm().timer()->delayUs(), alarmUs - c.now);
    EXPECT_EQ(s.alarmDisplayTime(), c.fires);
  }
}

// A lookup that makes no progress ends: no byte for the idle limit, or not
// done by the total one, however the server stalls; the window answers
// meanwhile and the button comes back.
TEST(SunsetLookup, AStalledLookupEndsWithinItsLimits) {
  EXPECT_EQ(sunsetLookupConfig().limits.idleSeconds, 30U);
  EXPECT_EQ(sunsetLookupConfig().limits.totalSeconds, 60U);
  const HttpLimits limits{2, 4};
  using testing::HostileReply;
  using testing::HostileServer;
  HttpsServer silent;
  silent.hold();
  HostileServer dripping(HostileReply{
      .head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100",
      .fillerBytes = 100,
      .dripMs = 1000,
  });
  HostileServer noHandshake(HostileReply{.handshake = false});
  struct Case {
    const char* what;
    std::string baseUrl;
    const char* message;  // its start
    int atLeast;          // seconds
  };
  const Case cases[] = {
      {"accepts and never answers", silent.baseUrl(), "Network error: Socket I/O timed out", 2},
      {"a byte a second after the head", dripping.baseUrl(),
       "Network error: no whole reply within 4 s", 4},
      {"a handshake that never ends", noHandshake.baseUrl(), "Network error: Socket I/O timed out",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lookup lookup(c.baseUrl, std::nullopt, limits);
    const auto started = std::chrono::steady_clock::now();
    Task<> task = lookup.start();
    while (!task.done() && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
      EXPECT_TRUE(testing::paintsAFrame(lookup.state().widgets->root)) << "the window is held";
      pumpUntil([&] { return task.done(); }, std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(task.done());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(c.atLeast));
    EXPECT_EQ(lookup.snack().rfind(c.message, 0), 0U) << lookup.snack();
    EXPECT_EQ(lookup.button(), "glyph, enabled");
    EXPECT_EQ(lookup.field(), "18:00");
  }
}

TEST(SunsetLookup, AScreenTornDownMidLookupIsLeftAlone) {
  HttpsServer server;
  server.reply(json(200, kGoodBody));
  server.hold();
  // Kept outside the block so that the task outlives the Lookup that started it.
  std::optional<Task<>> task;
  {
    Lookup lookup(server.baseUrl());
    task = lookup.start();
    ASSERT_TRUE(pumpUntil([&] { return server.waiting() == 1; }));
  }
  // The window and its state are gone; the lookup ends without touching them.
  ASSERT_TRUE(pumpUntil([&] { return task->done(); }));
  // Released only once the task is done, so it was the teardown and not a reply that ended the
  // lookup.
  server.release();
}

TEST(SunsetLookup, ARedirectThatLeavesHttpsIsRefused) {
  testing::RefusingPort plain;
  // Nothing accepts connections on this port, so a redirect that was followed would end in a
  // different message from the refusal expected below.
  const std::string target = "http://127.0.0.1:" + std::to_string(plain.port()) + "/v1/forecast";
  HttpsServer server;
  server.reply({302, {{"Location", target}}, ""});
  Lookup lookup(server.baseUrl());
  lookup.run();
  EXPECT_EQ(lookup.snack(), "Network error: refused a redirect from https to " + target);
  EXPECT_EQ(lookup.field(), "18:00");
  EXPECT_EQ(server.requests().size(), 1U);
}

// However long the reply makes a message, it shows at once, cut; a sunset
// piece of any length that is no time of day reaches neither the field nor
// the file.
TEST(SunsetLookup, AMessageOfAnyLengthShowsAtOnce) {
  {
    const std::string piece = "21:33" + std::string(39995, '9');
    HttpsServer server;
    server.reply(json(200, R"({"daily":{"sunset":["2024-06-21T)" + piece + R"("]}})"));
    Lookup lookup(server.baseUrl());
    runTask(lookup.state().savePrefs());
    lookup.run();
    EXPECT_EQ(lookup.snack(),
              "API error: the reply's sunset \"21:3399999999999999\u2026\" is not a time of day");
    EXPECT_EQ(lookup.field(), "18:00");
    EXPECT_EQ(lookup.stored(), storedSettings("18:00", false));
  }
  {
    testing::RefusingPort plain;
    const std::string target =
        "http://127.0.0.1:" + std::to_string(plain.port()) + "/" + std::string(20000, 'a');
    HttpsServer server;
    server.reply({302, {{"Location", target}}, ""});
    Lookup lookup(server.baseUrl());
    testing::CapturedStderr stderrText;
    lookup.run();
    EXPECT_TRUE(testing::showsCutShort(*lookup.state().snackArea(),
                                       "Network error: refused a redirect from https to " + target,
                                       stderrText));
    EXPECT_EQ(lookup.field(), "18:00");
  }
}

// A body of exactly the limit must be read to its end however it is framed:
// a read asking for the one byte that tells a longer body once hung in the
// chunked decoder's trailer.
TEST(SunsetLookup, ABodyAtTheLimitIsReadToItsEndHoweverItIsFramed) {
  using testing::HostileReply;
  using testing::HostileServer;
  const std::string json200 = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
  struct Framing {
    const char* name;
    std::string headers;
    size_t chunkSize;
    bool gzip;
  };
  // A chunkSize of 0 means no chunks, and the Content-Length is added below, once the size is
  // known. The chunk of "one chunk" is as large as the largest size tried, so it holds the whole
  // body each time.
  const Framing framings[] = {
      {"Content-Length", "", 0, false},
      {"chunks of 7", "\r\nTransfer-Encoding: chunked", 7, false},
      {"chunks of 4096", "\r\nTransfer-Encoding: chunked", 4096, false},
      {"chunks of 16384", "\r\nTransfer-Encoding: chunked", 16384, false},
      {"one chunk", "\r\nTransfer-Encoding: chunked", kMaxReplyBody + 1, false},
      {"gzip in chunks of 100", "\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip", 100,
       true},
  };
  for (const Framing& framing : framings) {
    // One byte below the limit, the limit itself and one byte above. The size is that of the
    // unpacked body, so the gzip framing must be refused at the same point, however little goes
    // over the wire.
    for (const size_t size : {kMaxReplyBody - 1, kMaxReplyBody, kMaxReplyBody + 1}) {
      SCOPED_TRACE(std::string(framing.name) + ", " + std::to_string(size) + " bytes");
      // The body is kGoodBody followed by as many blanks as bring it to size bytes. The good reply
      // comes first, so a lookup that is refused has already been sent a usable sunset.
      HostileReply reply{json200 + framing.headers, kGoodBody, ' ',
                         size - kGoodBody.size(),   "",        framing.gzip,
                         framing.chunkSize};
      if (framing.chunkSize == 0) {
        reply.head += "\r\nContent-Length: " + std::to_string(size);
      }
      HostileServer server(reply);
      Lookup lookup(server.baseUrl());
      lookup.run();
      if (size <= kMaxReplyBody) {
        EXPECT_EQ(lookup.snack(), "Sunset: 21:33");
        EXPECT_EQ(lookup.field(), "21:33");
      } else {
        EXPECT_EQ(lookup.snack(), "Network error: reply too large (over 64 KiB)");
        EXPECT_EQ(lookup.field(), "18:00");
      }
      EXPECT_EQ(server.requests(), 1);
    }
  }
}

// The process's resident memory in bytes.
size_t residentBytes() {
  // The second number in statm is the resident set in pages: 5000 pages of 4096 bytes give
  // 20480000 bytes. When the file can't be read, the test is marked as failed and the result is 0;
  // an ASSERT can't be used in a function that returns a value.
  const auto statm = readWholeFile("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  if (!statm || std::sscanf(statm->c_str(), "%zu %zu", &pages, &resident) != 2) {
    ADD_FAILURE() << "cannot read /proc/self/statm";
  }
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A timer on the main loop that records how late it comes, in wall time and
// in the UI thread's own CPU time spent between two of its runs (which no
// other load of the machine can inflate), and the peak resident memory.
class UiWatch {
 public:
  // To be built on the thread that runs the main loop: the CPU clock is that of the calling
  // thread, so this first reading and those in tick() must come from the same one.
  UiWatch() : last_(now(CLOCK_MONOTONIC)), lastCpu_(now(CLOCK_THREAD_CPUTIME_ID)) {
    source_ = g_timeout_add(kPeriodMs, &UiWatch::tick, this);
  }
  // A source left behind would go on calling tick() with a pointer to a destroyed object.
  ~UiWatch() { g_source_remove(source_); }
  // A copy would remove the same source a second time.
  UiWatch(const UiWatch&) = delete;
  UiWatch& operator=(const UiWatch&) = delete;

  double worstLateMs() const { return worstLate_ * 1e3; }
  double worstCpuMs() const { return worstCpu_ * 1e3; }
  size_t peakResident() const { return peak_; }

 private:
  static constexpr guint kPeriodMs = 10;

  static double now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  static gboolean tick(gpointer self) {
    auto* watch = static_cast<UiWatch*>(self);
    const double wall = now(CLOCK_MONOTONIC);
    const double cpu = now(CLOCK_THREAD_CPUTIME_ID);
    // The lateness is the gap since the last run less the period: a gap of 35 ms counts as 25 ms
    // late. A run that comes early gives a negative value, which the maximum drops.
    watch->worstLate_ = std::max(watch->worstLate_, wall - watch->last_ - kPeriodMs * 1e-3);
    // The period is not taken off here, because a thread that waits in the main loop uses next to
    // no CPU time.
    watch->worstCpu_ = std::max(watch->worstCpu_, cpu - watch->lastCpu_);
    watch->last_ = wall;
    watch->lastCpu_ = cpu;
    // The peak is the highest of these samples. It stays 0 when the watch ends before its first
    // run.
    watch->peak_ = std::max(watch->peak_, residentBytes());
    return G_SOURCE_CONTINUE;
  }

  guint source_ = 0;
  double last_;
  double lastCpu_;
  double worstLate_ = 0;
  double worstCpu_ = 0;
  size_t peak_ = 0;
};

TEST(SunsetLookup, HugeAndCompressedRepliesAreCutOffWithoutHoldingTheScreen) {
  using testing::HostileReply;
  using testing::HostileServer;
  // 64 bits wide because 10 GiB, 10737418240 bytes, doesn't fit in 32.
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const std::string json200 = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
  const std::string sunsetStart = R"({"daily":{"sunset":["2024-06-21T)";
  struct Case {
    const char* name;
    HostileReply reply;
  };
  // The first three start with the complete good reply, so a lookup that judged only the part it
  // had read would show 21:33 instead of refusing. In the last one the 4 added to the
  // Content-Length is the closing quote, bracket and two braces.
  const Case cases[] = {
      {"gzip bomb: 10 GiB of blanks",
       {json200 + "\r\nContent-Encoding: gzip\r\nConnection: close", kGoodBody, ' ', 10 * kGiB, "",
        true}},
      {"2 GiB body with Content-Length",
       {json200 + "\r\nContent-Length: " + std::to_string(2 * kGiB + kGoodBody.size()), kGoodBody,
        ' ', 2 * kGiB, "", false}},
      {"2 GiB body without Content-Length",
       {json200 + "\r\nConnection: close", kGoodBody, ' ', 2 * kGiB, "", false}},
      {"10 MB sunset string",
       {json200 + "\r\nContent-Length: " + std::to_string(sunsetStart.size() + 10000000 + 4),
        sunsetStart, '1', 10000000, R"("]}})", false}},
  };
  {
    // The first lookup loads what every later one uses.
    HttpsServer warmUp;
    // Without this round, what is loaded once would count as memory growth and held time of the
    // first case.
    warmUp.reply(json(200, kGoodBody));
    Lookup lookup(warmUp.baseUrl());
    lookup.run();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(c.reply);
    Lookup lookup(server.baseUrl());
    runTask(lookup.state().savePrefs());
    // Taken after the window is built and the settings are saved, so the growth measured below is
    // that of the lookup alone.
    const size_t idle = residentBytes();
    {
      // Its life covers the lookup and the checks on it, not the building of the window, which
      // would count as a held screen.
      UiWatch watch;
      lookup.run();
      EXPECT_EQ(lookup.snack(), "Network error: reply too large (over 64 KiB)");
      EXPECT_EQ(lookup.field(), "18:00");
      EXPECT_EQ(lookup.stored(), storedSettings("18:00", false));
      EXPECT_EQ(server.requests(), 1);
      // Margins far beyond what a bounded read needs, far below what an
      // unbounded one takes (gigabytes, and seconds of a held screen).
#if defined(__SANITIZE_ADDRESS__)
      // The sanitizer keeps freed memory resident a while and slows every step.
      const double maxGrowthMb = 64, maxBusyMs = 400, maxLateMs = 2000;
#else
      const double maxGrowthMb = 16, maxBusyMs = 100, maxLateMs = 1000;
#endif
      // Taking the larger of peak and idle keeps the growth at zero or above, also when memory
      // shrank or no sample was taken.
      const double growthMb =
          (static_cast<double>(std::max(watch.peakResident(), idle)) - static_cast<double>(idle)) /
          (1 << 20);
      EXPECT_LT(growthMb, maxGrowthMb);
      EXPECT_LT(watch.worstCpuMs(), maxBusyMs);
      EXPECT_LT(watch.worstLateMs(), maxLateMs);
      // Printed on success too, so that the measured values can be set against the margins.
      std::printf("%s: +%.1f MB resident, UI thread at most %.1f ms late, %.1f ms busy\n", c.name,
                  growthMb, watch.worstLateMs(), watch.worstCpuMs());
    }
    // What the connection buffers hold at most; reading to the end would be gigabytes.
    EXPECT_LT(server.wireBytes(), uint64_t{64} << 20) << "the body was read to its end";
  }
}

}  // namespace
}  // namespace gloamer
