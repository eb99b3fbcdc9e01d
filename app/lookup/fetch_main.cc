// gloamer-fetch: one lookup's HTTPS exchange in a process of its own, which
// ends with it. The program starts it for each lookup, so that the HTTP and
// TLS libraries, their set-up and the parsed trust store go with the process
// instead of staying in the program for the rest of the day.
//
//   gloamer-fetch [--anchors FILE] IDLE_SECONDS TOTAL_SECONDS URL
//
// Without --anchors the server is verified against the system's trust
// store. Writes the outcome on its output (exchange_wire.h) and exits 0;
// exits 2 on a wrong command line.

#include <gio/gio.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/async/gio_awaiter.h"
#include "app/async/task.h"
#include "app/glib/gobject_ptr.h"
#include "app/lookup/exchange_wire.h"
#include "app/lookup/https_exchange.h"

namespace gloamer {
namespace {

struct Request {
  std::string anchors;
  HttpLimits limits;
  std::string url;
};

Task<> exchange(Request request, GMainLoop* loop, std::string& outcome) {
  try {
    GObjectPtr<GTlsDatabase> trust;
    if (!request.anchors.empty()) {
      GError* error = nullptr;
      trust = GObjectPtr<GTlsDatabase>(g_tls_file_database_new(request.anchors.c_str(), &error));
      throwIfError(error);
    }
    const HttpReply reply = co_await httpGetHere(request.url, trust.get(), nullptr, request.limits);
    outcome = wire::reply(reply);
  } catch (const GioError& e) {
    outcome = wire::gioFailure(g_quark_to_string(e.domain()), e.code(), e.what());
  } catch (const std::exception& e) {
    outcome = wire::failure(e.what());
  } catch (const Cancelled&) {
    outcome = wire::failure("cancelled");
  }
  g_main_loop_quit(loop);
}

bool seconds(const char* text, unsigned& value) {
  char* end = nullptr;
  const unsigned long read = std::strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0' || read == 0 || read > 86400) {
    return false;
  }
  value = static_cast<unsigned>(read);
  return true;
}

int run(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  Request request;
  int at = 1;
  if (at + 1 < argc && std::strcmp(argv[at], "--anchors") == 0) {
    request.anchors = argv[at + 1];
    at += 2;
  }
  if (argc - at != 3 || !seconds(argv[at], request.limits.idleSeconds) ||
      !seconds(argv[at + 1], request.limits.totalSeconds)) {
    std::fprintf(stderr, "usage: gloamer-fetch [--anchors FILE] IDLE TOTAL URL\n");
    return 2;
  }
  request.url = argv[at + 2];
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::string outcome;
  spawn(exchange(request, loop, outcome));
  // A failure before the first wait has quit a loop that was not running yet.
  if (outcome.empty()) {
    g_main_loop_run(loop);
  }
  std::fwrite(outcome.data(), 1, outcome.size(), stdout);
  std::fflush(stdout);
  // The libraries' own teardown is of no use to a process that ends here.
  std::_Exit(0);
}

}  // namespace
}  // namespace gloamer

int main(int argc, char** argv) { return gloamer::run(argc, argv); }
