#pragma once

// The lookup benchmarks' HTTPS server: lookup_bench --serve, in a child
// process, so that it answers while the measured process waits.

#include <glib.h>
#include <unistd.h>

#include <string>

#include "bench/bench_support.h"

namespace gloamer::bench {

struct LookupServer {
  GPid pid = 0;
  int input = -1;  // closing it ends the server
  std::string baseUrl;
  std::string authorityFile;
};

// Starts `lookupBench --serve` and reads the address and authority file it
// prints.
inline LookupServer startLookupServer(std::string lookupBench) {
  char serveFlag[] = "--serve";
  char* argv[] = {lookupBench.data(), serveFlag, nullptr};
  LookupServer server;
  int output = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                &server.pid, &server.input, &output, nullptr, &error)) {
    fail(std::string("cannot start the server: ") + error->message);
  }
  std::string line;
  char c = 0;
  while (read(output, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  close(output);
  const size_t space = line.find(' ');
  if (space == std::string::npos) {
    fail("the server did not start");
  }
  server.baseUrl = line.substr(0, space);
  server.authorityFile = line.substr(space + 1);
  return server;
}

}  // namespace gloamer::bench
