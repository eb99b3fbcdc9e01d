/*
 * Answers one connection at a time on a thread that the constructor starts once the socket is
 * listening, so a client may connect as soon as the object exists. A body passes through three
 * nested steps in answer(): send compresses when asked, sendFramed cuts chunks when asked, and
 * sendWire writes and counts. A write that fails ends the reply, and the connection is closed. The
 * blocking reads, writes and accepts share stop_, which the destructor cancels to get the thread
 * back. The counters are atomic because the test reads them while the thread adds to them.
 */
#include "tests/support/hostile_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/https_server.h"

namespace gloamer::testing {

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "hostile test server: %s\n", what.c_str());
  std::abort();
}

// Reads the request head, up to the blank line; false when the peer went away.
bool readRequestHead(GInputStream* in, GCancellable* stop) {
  std::string head;
  char c = 0;
  // A head that reaches 64 KiB without a blank line counts as failed, so a client cannot make this
  // grow without bound.
  while (head.size() < 64 * 1024) {
    if (g_input_stream_read(in, &c, 1, stop, nullptr) != 1) {
      return false;
    }
    head += c;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) {
      return true;
    }
  }
  return false;
}

bool writeAll(GOutputStream* out, const char* data, size_t size, GCancellable* stop) {
  return g_output_stream_write_all(out, data, size, nullptr, stop, nullptr) != FALSE;
}

}  // namespace

HostileServer::HostileServer(HostileReply reply)
    : reply_(std::move(reply)), stop_(g_cancellable_new()) {
  // Made here, on the test's thread: the certificates are made once, lazily.
  (void)HttpsServer::trustedCertificate();
  GError* error = nullptr;
  listener_ =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port; the number is read back from the bound socket below.
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  if (listener_ == nullptr || !g_socket_bind(listener_, any, TRUE, &error) ||
      !g_socket_listen(listener_, &error)) {
    fail(std::string("cannot listen: ") + (error != nullptr ? error->message : "?"));
  }
  GSocketAddress* bound = g_socket_get_local_address(listener_, &error);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);
  // Started last: serve() uses listener_ and stop_ from its first line.
  thread_ = std::thread([this] { serve(); });
}

HostileServer::~HostileServer() {
  // The cancel has to come before the join, as it wakes an accept, read or write that would
  // otherwise block for good. The listener is closed only after the join, when serve() no longer
  // uses it.
  g_cancellable_cancel(stop_);
  thread_.join();
  g_socket_close(listener_, nullptr);
  g_object_unref(listener_);
  g_object_unref(stop_);
}

std::string HostileServer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HostileServer::serve() {
  while (!g_cancellable_is_cancelled(stop_)) {
    GSocket* socket = g_socket_accept(listener_, stop_, nullptr);
    if (socket == nullptr) {
      // Accept returns null on a cancel as well as on an error; the loop condition tells the two
      // apart.
      continue;
    }
    answer(socket);
    g_socket_close(socket, nullptr);
    g_object_unref(socket);
  }
}

void HostileServer::answer(GSocket* socket) {
  if (!reply_.handshake) {
    // Reads whatever comes until the client or the test gives up.
    char sink[4096];
    while (g_socket_receive(socket, sink, sizeof sink, stop_, nullptr) > 0) {
    }
    return;
  }
  GSocketConnection* plain = g_socket_connection_factory_create_connection(socket);
  GIOStream* tls =
      g_tls_server_connection_new(G_IO_STREAM(plain), HttpsServer::trustedCertificate(), nullptr);
  if (tls == nullptr) {
    fail("cannot make a TLS connection");
  }
  if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), stop_, nullptr) &&
      readRequestHead(g_io_stream_get_input_stream(tls), stop_)) {
    // Counted once the whole head has arrived and before any reply, so a failed handshake does not
    // count.
    ++requests_;
    GOutputStream* out = g_io_stream_get_output_stream(tls);
    GConverter* gzip = reply_.gzip
                           ? G_CONVERTER(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9))
                           : nullptr;
    std::vector<char> wire(256 * 1024);
    const auto sendWire = [&](const char* data, size_t size) {
      if (!writeAll(out, data, size, stop_)) {
        return false;
      }
      // Includes the reply head and the chunk framing, but not what TLS adds.
      wireBytes_ += size;
      return true;
    };
    // Body bytes as sent, framed in chunks when asked; last ends the body.
    std::string pending;
    const auto sendFramed = [&](const char* data, size_t size, bool last) {
      if (reply_.chunkSize == 0) {
        return sendWire(data, size);
      }
      // Bytes short of a full chunk wait here for the next call. With chunkSize 4 and 10 bytes,
      // two chunks of 4 go out and 2 bytes stay; the last call sends them as a chunk of 2, then
      // the zero chunk.
      pending.append(data, size);
      const auto sendChunk = [&](size_t length) {
        char sizeLine[32];
        // Chunk sizes are hexadecimal on the wire: 4096 goes as "1000".
        const int lineLength = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", length);
        const bool sent = sendWire(sizeLine, static_cast<size_t>(lineLength)) &&
                          sendWire(pending.data(), length) && sendWire("\r\n", 2);
        pending.erase(0, length);
        return sent;
      };
      while (pending.size() >= reply_.chunkSize) {
        if (!sendChunk(reply_.chunkSize)) {
          return false;
        }
      }
      if (!last) {
        return true;
      }
      // An empty remainder is skipped, since a chunk of length zero would itself end the body.
      return (pending.empty() || sendChunk(pending.size())) && sendWire("0\r\n\r\n", 5);
    };
    // Body bytes, compressed first when asked; last ends the stream.
    const auto send = [&](const char* data, size_t size, bool last) {
      if (gzip == nullptr) {
        return sendFramed(data, size, last);
      }
      // One call may take only part of the input or fill the buffer, so this repeats until the
      // input is used up or, for the last piece, until the compressor has written its trailer.
      for (;;) {
        gsize read = 0;
        gsize written = 0;
        const GConverterResult result = g_converter_convert(
            gzip, data, size, wire.data(), wire.size(),
            last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS, &read, &written, nullptr);
        if (result == G_CONVERTER_ERROR ||
            !sendFramed(wire.data(), written, last && result == G_CONVERTER_FINISHED)) {
          return false;
        }
        data += read;
        size -= read;
        if (last ? result == G_CONVERTER_FINISHED : size == 0) {
          return true;
        }
      }
    };
    const std::string head = reply_.head + "\r\n\r\n";
    bool open = sendWire(head.data(), head.size()) &&
                (reply_.prefix.empty() || send(reply_.prefix.data(), reply_.prefix.size(), false));
    const std::vector<char> filler(64 * 1024, reply_.filler);
    for (uint64_t left = reply_.fillerBytes; open && left > 0;) {
      // Without a drip, 150000 filler bytes go as 65536, 65536 and 18928.
      const size_t size =
          reply_.dripMs != 0 ? 1 : static_cast<size_t>(std::min<uint64_t>(left, filler.size()));
      open = send(filler.data(), size, false);
      left -= size;
      if (open && reply_.dripMs != 0) {
        open = g_output_stream_flush(out, stop_, nullptr) != FALSE;
        // Sleeps in slices of 10 ms so that a cancel is noticed soon; a dripMs of 25 therefore
        // waits 30 ms.
        for (unsigned waited = 0; open && waited < reply_.dripMs; waited += 10) {
          g_usleep(10'000);
          open = g_cancellable_is_cancelled(stop_) == FALSE;
        }
      }
    }
    // Sent even when the suffix is empty, because this call finishes the gzip stream and writes
    // the zero chunk.
    open = open && send(reply_.suffix.data(), reply_.suffix.size(), true);
    if (gzip != nullptr) {
      g_object_unref(gzip);
    }
    if (open) {
      g_output_stream_flush(out, stop_, nullptr);
    }
  }
  g_io_stream_close(tls, nullptr, nullptr);
  g_object_unref(tls);
  g_object_unref(plain);
}

}  // namespace gloamer::testing
