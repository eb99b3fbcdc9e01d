#pragma once

// A real GeoClue 2 daemon for tests, on the private bus that stands in for
// the system bus. The daemon reads its configuration only from
// /etc/geoclue/geoclue.conf, so it runs in a mount namespace of its own
// (unshare -m, which needs root) with the test's file bind-mounted there.
// Its only source is the network one, which asks a loopback geolocation
// server of the test's own; Debian's demo agent stands in for the desktop's.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "app/glib/gobject_ptr.h"

namespace gloamer::testing {

// Answers every request as a geolocation web service does:
// {"location":{"lat":..,"lng":..},"accuracy":..}. Runs on the main loop.
class GeolocationServer {
 public:
  GeolocationServer(double latitude, double longitude, double accuracy);
  ~GeolocationServer();
  GeolocationServer(const GeolocationServer&) = delete;
  GeolocationServer& operator=(const GeolocationServer&) = delete;

  std::string url() const { return url_; }
  int requests() const { return requests_; }

 private:
  static void handle(SoupServer* server, SoupServerMessage* message, const char* path,
                     GHashTable* query, gpointer self);

  GObjectPtr<SoupServer> server_;
  std::string body_;
  std::string url_;
  int requests_ = 0;
};

class GeoclueDaemon {
 public:
  // Empty when the daemon can run here, else why it cannot.
  static std::string unavailableReason();

  // allowed is the [gloamer] section's verdict on the application.
  GeoclueDaemon(const std::string& geolocationUrl, bool allowed);
  ~GeoclueDaemon();
  GeoclueDaemon(const GeoclueDaemon&) = delete;
  GeoclueDaemon& operator=(const GeoclueDaemon&) = delete;

  // The daemon's own debug output so far.
  std::string log() const;

 private:
  void stop();

  std::string dir_;
  GObjectPtr<GSubprocess> daemon_;
  GObjectPtr<GSubprocess> agent_;
};

// Whether a name is owned on the bus that stands in for the system bus.
bool systemBusNameHasOwner(const char* name);

}  // namespace gloamer::testing
