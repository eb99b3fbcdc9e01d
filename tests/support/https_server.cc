/*
 * Runs a libsoup HTTPS server inside the test process and makes the certificates it presents. The
 * first HttpsServer, or the first call for the trust store or the trusted certificate, has the
 * openssl program write keys and certificates to a temporary directory; later ones share them
 * until the process ends. A request goes to handle(), which records it, then to answer(), which
 * asks the current handler for the response. While the server is held, the request waits, paused,
 * until release() answers it. Setup failures abort the process.
 */
#include "tests/support/https_server.h"

#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace gloamer::testing {

namespace {

// The sections are picked by -extensions below: authority for the CA, server for both certificates
// for 127.0.0.1. Clients match an IP address in a URL against subjectAltName, not CN, so the IP
// entry is what lets the host check pass.
const char* const kOpensslConfig = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = Gloamer test
[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "https test server: %s\n", what.c_str());
  std::abort();
}

// Runs openssl in dir, so file names in args can be relative, and returns only if it exited with
// success. args is a copy because the program name goes in front and argv needs writable
// characters.
void openssl(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  std::vector<char*> argv;
  // Pointers are taken only after the insert above, which moves the strings.
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  gchar* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // The exit status is checked only if the program could be started; whichever step fails sets
  // error. errors can still be null when nothing was run.
  if (!g_spawn_sync(dir.c_str(), argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                    nullptr, &errors, &status, &error) ||
      !g_spawn_check_wait_status(status, &error)) {
    const std::string message = std::string(error->message) + ": " + (errors ? errors : "");
    g_error_free(error);
    g_free(errors);
    fail("openssl failed: " + message);
  }
  g_free(errors);
}

// -nodes leaves the key unencrypted, so openssl asks for no passphrase and loadCertificate() can
// read the file. The validity can be short because each process makes its own certificates.
std::vector<std::string> newKey(const std::string& keyFile) {
  return {"-newkey", "ec",    "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
          keyFile,   "-days", "2"};
}

// Takes the left side by value: a chain such as req + {...} + newKey(...) grows a copy, and req
// can start the next command unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

GTlsCertificate* loadCertificate(const std::string& dir, const std::string& name) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_files(
      (dir + "/" + name + ".pem").c_str(), (dir + "/" + name + ".key").c_str(), &error);
  if (certificate == nullptr) {
    fail(std::string("cannot load the certificate: ") + error->message);
  }
  return certificate;
}

// Made once per process: an authority, a server certificate it issued, and a
// self-signed one that nothing trusts.
struct Certificates {
  GTlsCertificate* trusted = nullptr;
  GTlsCertificate* untrusted = nullptr;
  GTlsDatabase* trust = nullptr;

  Certificates() {
    GError* error = nullptr;
    gchar* tmp = g_dir_make_tmp("gloamer-https-XXXXXX", &error);
    if (tmp == nullptr) {
      fail(error->message);
    }
    const std::string dir = tmp;  // absolute: the trust store must not be read relative
    g_free(tmp);
    const std::string config = dir + "/openssl.cnf";
    if (!g_file_set_contents(config.c_str(), kOpensslConfig, -1, &error)) {
      fail(error->message);
    }
    const std::vector<std::string> req = {"req", "-x509", "-config", config};
    // The authority comes first: the next command signs with its ca.pem and ca.key.
    openssl(dir, req +
                     std::vector<std::string>{"-extensions", "authority", "-subj",
                                              "/CN=Gloamer test authority", "-out", "ca.pem"} +
                     newKey("ca.key"));
    openssl(dir,
            req +
                std::vector<std::string>{"-extensions", "server", "-CA", "ca.pem", "-CAkey",
                                         "ca.key", "-subj", "/CN=127.0.0.1", "-out", "server.pem"} +
                newKey("server.key"));
    // Without -CA, req -x509 signs with the new key itself, so no chain leads from this
    // certificate to ca.pem, though its extensions are those of the server's.
    openssl(dir, req +
                     std::vector<std::string>{"-extensions", "server", "-subj", "/CN=127.0.0.1",
                                              "-out", "stray.pem"} +
                     newKey("stray.key"));
    trusted = loadCertificate(dir, "server");
    untrusted = loadCertificate(dir, "stray");
    trust = g_tls_file_database_new((dir + "/ca.pem").c_str(), &error);
    if (trust == nullptr) {
      fail(std::string("cannot load the authority: ") + error->message);
    }
    // The trust store reads its file whenever it is used: keep the files
    // until the process ends.
    directory() = dir;
    // g_rmdir removes only an empty directory, so this list must name each file made above. atexit
    // takes a plain function pointer, so the lambda can't capture dir and goes through
    // directory().
    std::atexit([] {
      for (const char* name : {"openssl.cnf", "ca.pem", "ca.key", "server.pem", "server.key",
                               "stray.pem", "stray.key"}) {
        g_remove((directory() + "/" + name).c_str());
      }
      g_rmdir(directory().c_str());
    });
  }

  static std::string& directory() {
    // Never freed, so the string still exists when the exit handler runs, whatever the order in
    // which statics are destroyed.
    static auto* dir = new std::string();
    return *dir;
  }
};

// A local static is initialised once even if several threads arrive together. The object is never
// deleted, so its pointers stay valid until the process ends.
const Certificates& certificates() {
  static const Certificates* made = new Certificates();
  return *made;
}

}  // namespace

// GET, /a, x=1 and HTTP/1.1 give "GET /a?x=1 HTTP/1.1"; an empty query leaves out the "?" too.
std::string HttpRequest::requestLine() const {
  return method + " " + path + (query.empty() ? "" : "?" + query) + " " + httpVersion;
}

HttpsServer::HttpsServer(Certificate certificate)
    : server_(soup_server_new(
          "tls-certificate",
          certificate == Certificate::Trusted ? certificates().trusted : certificates().untrusted,
          nullptr)),
      handler_([](const HttpRequest&) {
        return HttpResponse{404, {}, {}};
      }) {
  // A null path makes this the handler for all paths. libsoup keeps the bare this pointer, which
  // is why the destructor removes the handler.
  soup_server_add_handler(server_, nullptr, &HttpsServer::handle, this, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system choose a free port, so servers can run side by side; baseUrl() reads
  // the choice back.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GError* error = nullptr;
  const gboolean listening = soup_server_listen(server_, address, SOUP_SERVER_LISTEN_HTTPS, &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) {
    fail(std::string("cannot listen: ") + error->message);
  }
}

HttpsServer::~HttpsServer() {
  // Requests already under way go on after the disconnect: without a handler
  // they no longer reach this object.
  soup_server_remove_handler(server_, nullptr);
  // Requests still held are dropped unanswered; this gives back the references handle() took.
  for (auto& [message, request] : waiting_) {
    g_object_unref(message);
  }
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

std::string HttpsServer::baseUrl() const {
  GSList* uris = soup_server_get_uris(server_);
  const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return "https://127.0.0.1:" + std::to_string(port);
}

void HttpsServer::setHandler(std::function<HttpResponse(const HttpRequest&)> handler) {
  handler_ = std::move(handler);
}

// The lambda keeps its own copy, so the caller's response may go away. Held requests get it too,
// since the handler is looked up when a request is answered, not when it arrives.
void HttpsServer::reply(const HttpResponse& response) {
  setHandler([response](const HttpRequest&) { return response; });
}

void HttpsServer::hold() { holding_ = true; }

void HttpsServer::release() {
  holding_ = false;
  // The loop walks a list of its own, so a request held again while a handler runs goes to
  // waiting_ without disturbing the iteration.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [message, request] : waiting) {
    // The response must be complete before the unpause, which lets libsoup send it.
    answer(message, request);
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
}

GTlsDatabase* HttpsServer::clientTrust() { return certificates().trust; }

GTlsCertificate* HttpsServer::trustedCertificate() { return certificates().trusted; }

void HttpsServer::handle(SoupServer* /*server*/, SoupServerMessage* message, const char* /*path*/,
                         GHashTable* /*query*/, gpointer self) {
  auto* server = static_cast<HttpsServer*>(self);
  HttpRequest request;
  request.method = soup_server_message_get_method(message);
  GUri* uri = soup_server_message_get_uri(message);
  request.path = g_uri_get_path(uri);
  if (const char* query = g_uri_get_query(uri)) {
    request.query = query;
  }
  request.httpVersion =
      soup_server_message_get_http_version(message) == SOUP_HTTP_1_0 ? "HTTP/1.0" : "HTTP/1.1";
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(message),
      +[](const char* name, const char* value, gpointer headers) {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(headers)->emplace_back(
            name, value);
      },
      &request.headers);
  // Recorded before the check for holding, so requests() also shows those still waiting.
  server->requests_.push_back(request);
  if (server->holding_) {
    // Without the pause libsoup would send a response as soon as this callback returns. The added
    // reference keeps the message alive until release() or the destructor.
    soup_server_message_pause(message);
    server->waiting_.emplace_back(SOUP_SERVER_MESSAGE(g_object_ref(message)), request);
    return;
  }
  server->answer(message, request);
}

void HttpsServer::answer(SoupServerMessage* message, const HttpRequest& request) {
  const HttpResponse response = handler_(request);
  soup_server_message_set_status(message, response.status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The body is copied because response ends with this call, while libsoup writes it out later.
  soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                           response.body.data(), response.body.size());
}

RefusingPort::RefusingPort() {
  GError* error = nullptr;
  socket_ = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  if (socket_ == nullptr || !g_socket_bind(socket_, any, FALSE, &error)) {
    fail("cannot bind a port");
  }
  // The bind was to port 0, so the number is known only by asking the socket. There is no
  // g_socket_listen: that is what makes connections fail.
  GSocketAddress* bound = g_socket_get_local_address(socket_, &error);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);
}

RefusingPort::~RefusingPort() {
  g_socket_close(socket_, nullptr);
  g_object_unref(socket_);
}

}  // namespace gloamer::testing
