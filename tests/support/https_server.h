#pragma once

// A real HTTPS server on 127.0.0.1 inside the test process, serving with
// certificates made for this test run, and the trust store that a client
// needs to accept it. It runs on the default main context: pump the loop
// (pumpUntil) while a client talks to it.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gloamer::testing {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string query;  // as sent, without the "?"
  std::string httpVersion;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received

  // method, target and version, as in the request's first line.
  std::string requestLine() const;
};

struct HttpResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // none are added for you
  std::string body;
};

class HttpsServer {
 public:
  // Trusted: a certificate for 127.0.0.1 issued by the authority in
  // clientTrust(). Untrusted: a self-signed one for 127.0.0.1.
  enum class Certificate { Trusted, Untrusted };

  explicit HttpsServer(Certificate certificate = Certificate::Trusted);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // "https://127.0.0.1:" + the port it listens on.
  std::string baseUrl() const;

  // Every request is answered by handler (default: 404 with an empty body).
  void setHandler(std::function<HttpResponse(const HttpRequest&)> handler);
  void reply(const HttpResponse& response);

  // While held, requests are received and recorded but wait unanswered until
  // release() answers them.
  void hold();
  void release();
  size_t waiting() const { return waiting_.size(); }

  const std::vector<HttpRequest>& requests() const { return requests_; }

  // A trust store holding only the authority of the trusted certificate, read
  // from an absolute path; never the system's.
  static GTlsDatabase* clientTrust();
  // The certificate a Trusted server presents, for other servers of the tests.
  static GTlsCertificate* trustedCertificate();

 private:
  static void handle(SoupServer* server, SoupServerMessage* message, const char* path,
                     GHashTable* query, gpointer self);
  void answer(SoupServerMessage* message, const HttpRequest& request);

  SoupServer* server_;
  std::function<HttpResponse(const HttpRequest&)> handler_;
  bool holding_ = false;
  std::vector<std::pair<SoupServerMessage*, HttpRequest>> waiting_;
  std::vector<HttpRequest> requests_;
};

// A port on 127.0.0.1 that is bound but never listens, so that connections
// to it are refused, and that no one else can take while this lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  unsigned port() const { return port_; }

 private:
  GSocket* socket_;
  unsigned port_;
};

}  // namespace gloamer::testing
