#pragma once

// An HTTPS server on 127.0.0.1 that answers as a broken or hostile peer
// would: a reply head of the test's choosing, then a body made on the fly,
// as long as asked (gigabytes cost nothing to hold), optionally
// gzip-compressed as it goes. It serves from a thread of its own, so that
// its work never holds the test's main loop, and uses the trusted
// certificate of HttpsServer.

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace gloamer::testing {

struct HostileReply {
  std::string head;    // status line and headers, without the blank line after them
  std::string prefix;  // the body: prefix, then filler repeated fillerBytes times, then suffix
  char filler = ' ';
  uint64_t fillerBytes = 0;
  std::string suffix;
  bool gzip = false;  // the body as sent is the gzip stream of the above
  // Nonzero: the body as sent goes in chunks of this many bytes (the last one
  // shorter), then the last-chunk and an empty trailer. The head must say
  // "Transfer-Encoding: chunked".
  size_t chunkSize = 0;
  // Nonzero: the filler goes one byte at a time, this many milliseconds apart.
  unsigned dripMs = 0;
  // False: each connection is taken and held, and no byte of TLS is ever sent.
  bool handshake = true;
};

class HostileServer {
 public:
  explicit HostileServer(HostileReply reply);
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  std::string baseUrl() const;
  int requests() const { return requests_.load(); }
  // Bytes written to the connections (after compression), over all requests.
  uint64_t wireBytes() const { return wireBytes_.load(); }

 private:
  void serve();
  void answer(GSocket* socket);

  HostileReply reply_;
  GSocket* listener_;
  GCancellable* stop_;
  unsigned port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<uint64_t> wireBytes_{0};
  std::thread thread_;
};

}  // namespace gloamer::testing
