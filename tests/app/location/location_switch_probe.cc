// Asks the GNOME location client once whether location services are enabled
// and prints "enabled", "disabled" or "error: " + description. GLib fixes its
// schema directories once per process, so each case runs this program afresh.

#include <cstdio>
#include <exception>
#include <string>

#include "app/location/location_client.h"
#include "app/shell/short_name.h"

namespace {

gloamer::Task<> probe(gloamer::LocationClient& client, std::string& answer) {
  try {
    answer = co_await client.serviceEnabled() ? "enabled" : "disabled";
  } catch (const std::exception& e) {
    answer = std::string("error: ") + e.what();
  }
}

}  // namespace

int main() {
  gloamer::LocationClient client(gloamer::LocationClient::Variant::Gnome, &gloamer::readShortName);
  std::string answer;
  gloamer::spawn(probe(client, answer));
  while (answer.empty()) {
    g_main_context_iteration(nullptr, TRUE);
  }
  std::printf("%s\n", answer.c_str());
  return 0;
}
