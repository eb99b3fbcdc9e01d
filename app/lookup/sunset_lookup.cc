#include "app/lookup/sunset_lookup.h"

#include <memory>
#include <stdexcept>

#include "app/async/gio_awaiter.h"
#include "app/lookup/soup_library.h"
#include "app/number_text.h"

namespace gloamer {

namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

// A client for one request and its redirects. It is aborted when it goes out
// of scope, which closes its connections at once, whatever way the request
// ended.
class OneShotSession {
 public:
  explicit OneShotSession(GTlsDatabase* tlsDatabase)
      // A user agent ending in a space gets the library's own name and
      // version appended. A timeout of 0 sets no time limit.
      : session_(soup().session_new_with_options("user-agent", "gloamer/" GLOAMER_VERSION " ",
                                                 "timeout", 0U, nullptr)) {
    if (tlsDatabase != nullptr) {
      g_object_set(session_.get(), "tls-database", tlsDatabase, nullptr);
    }
  }
  ~OneShotSession() { soup().session_abort(session_.get()); }
  OneShotSession(const OneShotSession&) = delete;
  OneShotSession& operator=(const OneShotSession&) = delete;

  SoupSession* get() const { return session_.get(); }

 private:
  GObjectPtr<SoupSession> session_;
};

// An address a request can go to: http or https with a host.
bool isRequestable(GUri* uri) {
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  return scheme != nullptr && host != nullptr && *host != '\0' &&
         (g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0);
}

UriPtr requestUri(GUri* base, const std::string& reference) {
  const auto flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
  GError* error = nullptr;
  GUri* uri = base != nullptr ? g_uri_parse_relative(base, reference.c_str(), flags, &error)
                              : g_uri_parse(reference.c_str(), flags, &error);
  g_clear_error(&error);
  UriPtr owned(uri);
  if (!owned || !isRequestable(owned.get())) {
    return nullptr;
  }
  return owned;
}

// The statuses that send the client on to the Location given with them.
bool isFollowedRedirect(unsigned status) {
  return status == SOUP_STATUS_MOVED_PERMANENTLY || status == SOUP_STATUS_FOUND ||
         status == SOUP_STATUS_SEE_OTHER || status == SOUP_STATUS_TEMPORARY_REDIRECT ||
         status == SOUP_STATUS_PERMANENT_REDIRECT;
}

// Failures that mean no connection to the server was made at all.
bool isUnreachable(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) {
    return true;
  }
  if (error->domain != G_IO_ERROR) {
    return false;
  }
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_TIMED_OUT:
      return true;
    default:
      return false;
  }
}

void throwRequestError(GError* error, const std::string& url) {
  if (isUnreachable(error)) {
    GError* named =
        g_error_new(error->domain, error->code, "%s, uri=%s", error->message, url.c_str());
    g_error_free(error);
    error = named;
  }
  throwIfError(error);
}

}  // namespace

SunsetLookupConfig& sunsetLookupConfig() {
  // Never destroyed, like the other process-wide services.
  static auto* config = new SunsetLookupConfig{"https://" GLOAMER_FORECAST_HOST, {}};
  return *config;
}

std::string forecastUrl(std::string_view baseUrl, double latitude, double longitude) {
  return std::string(baseUrl) + "/v1/forecast?latitude=" + writeNumber(latitude) +
         "&longitude=" + writeNumber(longitude) + "&daily=sunset&timezone=auto&forecast_days=1";
}

Task<HttpReply> httpGet(std::string url, GTlsDatabase* tlsDatabase, GCancellable* cancellable) {
  // Held for the whole exchange: the caller may let go of its own while it runs.
  const auto heldCancellable = GObjectPtr<GCancellable>::ref(cancellable);
  const OneShotSession session(tlsDatabase);
  UriPtr uri = requestUri(nullptr, url);
  if (!uri) {
    throw std::runtime_error("not an HTTP address: " + url);
  }
  // The library would follow up to 20 redirects by itself; following them
  // here keeps the limit ours.
  for (int redirects = 0;; ++redirects) {
    GObjectPtr<SoupMessage> message(soup().message_new_from_uri("GET", uri.get()));
    soup().message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    // An empty body, declared with Content-Length 0, as the service has always been asked.
    GBytes* empty = g_bytes_new_static("", 0);
    soup().message_set_request_body_from_bytes(message.get(), nullptr, empty);
    g_bytes_unref(empty);
    const AsyncResult result = co_await gioCall([&](GAsyncReadyCallback cb, gpointer data) {
      soup().session_send_and_read_async(session.get(), message.get(), G_PRIORITY_DEFAULT,
                                         heldCancellable.get(), cb, data);
    });
    throwIfCancelled(heldCancellable.get());
    GError* error = nullptr;
    const BytesPtr bytes(soup().session_send_and_read_finish(session.get(), result.get(), &error));
    if (error != nullptr) {
      throwRequestError(error, url);
    }
    const auto status = static_cast<unsigned>(soup().message_get_status(message.get()));
    SoupMessageHeaders* headers = soup().message_get_response_headers(message.get());
    const char* location = soup().message_headers_get_one(headers, "Location");
    if (isFollowedRedirect(status) && location != nullptr) {
      if (redirects == kMaxRedirects) {
        throw std::runtime_error("too many redirects");
      }
      uri = requestUri(soup().message_get_uri(message.get()), location);
      if (!uri) {
        throw std::runtime_error("redirected to an unusable address");
      }
      char* next = g_uri_to_string(uri.get());
      url = next;
      g_free(next);
      continue;
    }
    HttpReply reply;
    reply.status = status;
    // Every copy of the header, joined: two of them do not parse as one type.
    if (const char* contentType = soup().message_headers_get_list(headers, "Content-Type")) {
      reply.contentType = contentType;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    reply.body.assign(data != nullptr ? data : "", size);
    co_return reply;
  }
}

}  // namespace gloamer
