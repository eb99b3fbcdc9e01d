#include "app/lookup/https_exchange.h"

#include <memory>
#include <stdexcept>

#include "app/async/gio_awaiter.h"
#include "app/async/gio_calls.h"
#include "app/glib/gobject_ptr.h"
#include "app/lookup/soup_send.h"

namespace gloamer {

namespace {

// A reply's body as the library decodes it (gzip, deflate, br), read until it
// passes kMaxReplyBody, so that at most one read more is ever inflated or held. A body let
// go of before its end (too large, a redirect's, a failure) leaves its
// connection mid-reply: the session drops it at once.
class ReplyStream {
 public:
  ReplyStream(SoupSession* session, GObjectPtr<GInputStream> stream)
      : session_(session), stream_(std::move(stream)) {}
  ~ReplyStream() {
    if (!finished_) {
      soup_session_abort(session_);
    }
  }
  ReplyStream(const ReplyStream&) = delete;
  ReplyStream& operator=(const ReplyStream&) = delete;

  Task<std::string> readAll(GCancellable* cancellable) {
    constexpr size_t kChunk = size_t{16} * 1024;
    std::string body;
    for (;;) {
      // Always a whole chunk, even where one byte past the limit would tell a
      // longer body: the chunked decoder reads the lines after the last chunk
      // into the buffer it is given, and one of a single byte makes it fail
      // without an error, so that the read never ends.
      const size_t had = body.size();
      body.resize(had + kChunk);
      const size_t got = co_await readSome(stream_.get(), body.data() + had, kChunk, cancellable);
      body.resize(had + got);
      if (got == 0) {
        finished_ = true;
        co_return body;
      }
      if (body.size() > kMaxReplyBody) {
        throw std::runtime_error("reply too large (over " + std::to_string(kMaxReplyBody / 1024) +
                                 " KiB)");
      }
    }
  }

 private:
  SoupSession* session_;
  GObjectPtr<GInputStream> stream_;
  bool finished_ = false;
};

// A client for one request and its redirects. It is aborted when it goes out
// of scope, which closes its connections at once, whatever way the request
// ended.
class OneShotSession {
 public:
  OneShotSession(GTlsDatabase* tlsDatabase, unsigned idleSeconds)
      // A user agent ending in a space gets the library's own name and
      // version appended. The timeout bounds each wait of the socket:
      // connecting, the TLS handshake, every read and write.
      : session_(soup_session_new_with_options("user-agent", "gloamer/" GLOAMER_VERSION " ",
                                               "timeout", idleSeconds, nullptr)) {
    if (tlsDatabase != nullptr) {
      g_object_set(session_.get(), "tls-database", tlsDatabase, nullptr);
    }
  }
  ~OneShotSession() { soup_session_abort(session_.get()); }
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
bool isUnreachable(GQuark domain, int code) {
  if (domain == G_RESOLVER_ERROR) {
    return true;
  }
  if (domain != G_IO_ERROR) {
    return false;
  }
  switch (code) {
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

// The failure of a request, naming the URL when no connection was made.
GioError requestError(const GioError& error, const std::string& url) {
  if (!isUnreachable(error.domain(), error.code())) {
    return error;
  }
  return GioError(error.domain(), error.code(), std::string(error.what()) + ", uri=" + url);
}

// Cancels its cancellable once `seconds` have passed, unless it is gone first.
class Deadline {
 public:
  explicit Deadline(unsigned seconds)
      : cancellable_(g_cancellable_new()),
        // Not g_timeout_add_seconds: it may round a limit to the second below.
        source_(g_timeout_add_full(
            G_PRIORITY_DEFAULT, seconds * 1000,
            +[](gpointer cancellable) {
              g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
              return G_SOURCE_REMOVE;
            },
            g_object_ref(cancellable_.get()), g_object_unref)) {}
  ~Deadline() {
    if (!passed()) {
      g_source_remove(source_);
    }
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  bool passed() const { return g_cancellable_is_cancelled(cancellable_.get()) != FALSE; }

 private:
  GObjectPtr<GCancellable> cancellable_;
  guint source_;
};

// The request and its redirects, each wait of the socket bounded by
// idleSeconds; httpGet holds cancellable for the whole exchange.
Task<HttpReply> exchange(std::string url, GTlsDatabase* tlsDatabase, GCancellable* cancellable,
                         unsigned idleSeconds) {
  const OneShotSession session(tlsDatabase, idleSeconds);
  UriPtr uri = requestUri(nullptr, url);
  if (!uri) {
    throw std::runtime_error("not an HTTP address: " + url);
  }
  // The library would follow up to 20 redirects by itself; following them
  // here keeps the limit ours.
  for (int redirects = 0;; ++redirects) {
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri("GET", uri.get()));
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    // An empty body, declared with Content-Length 0, as the service has always been asked.
    const BytesPtr empty(g_bytes_new_static("", 0));
    soup_message_set_request_body_from_bytes(message.get(), nullptr, empty.get());
    GObjectPtr<GInputStream> stream;
    try {
      stream = co_await sessionSend(session.get(), message.get(), cancellable);
    } catch (const GioError& e) {
      throw requestError(e, url);
    }
    ReplyStream body(session.get(), std::move(stream));
    const auto status = static_cast<unsigned>(soup_message_get_status(message.get()));
    SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
    const char* location = soup_message_headers_get_one(headers, "Location");
    if (isFollowedRedirect(status) && location != nullptr) {
      if (redirects == kMaxRedirects) {
        throw std::runtime_error("too many redirects");
      }
      UriPtr next = requestUri(soup_message_get_uri(message.get()), location);
      if (!next) {
        throw std::runtime_error("redirected to an unusable address");
      }
      url = CharPtr(g_uri_to_string(next.get())).get();
      // Anyone on a plain hop could answer in the service's name.
      if (g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "https") == 0 &&
          g_ascii_strcasecmp(g_uri_get_scheme(next.get()), "https") != 0) {
        throw std::runtime_error("refused a redirect from https to " + url);
      }
      uri = std::move(next);
      continue;
    }
    HttpReply reply;
    reply.status = status;
    // Every copy of the header, joined: two of them do not parse as one type.
    if (const char* contentType = soup_message_headers_get_list(headers, "Content-Type")) {
      reply.contentType = contentType;
    }
    reply.body = co_await body.readAll(cancellable);
    co_return reply;
  }
}

}  // namespace

Task<HttpReply> httpGetHere(std::string url, GTlsDatabase* tlsDatabase, GCancellable* cancellable,
                            HttpLimits limits) {
  // Held for the whole exchange: the caller may let go of its own while it runs.
  const auto heldCancellable = GObjectPtr<GCancellable>::ref(cancellable);
  const Deadline deadline(limits.totalSeconds);
  const EitherCancellable either(heldCancellable.get(), deadline.cancellable());
  try {
    co_return co_await exchange(std::move(url), tlsDatabase, either.get(), limits.idleSeconds);
  } catch (const Cancelled&) {
    if (!deadline.passed() || g_cancellable_is_cancelled(heldCancellable.get()) != FALSE) {
      throw;
    }
  }
  throw GioError(G_IO_ERROR, G_IO_ERROR_TIMED_OUT,
                 "no whole reply within " + std::to_string(limits.totalSeconds) + " s");
}

}  // namespace gloamer
