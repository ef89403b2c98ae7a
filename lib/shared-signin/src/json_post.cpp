#include "json_post.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "proxy_choice.hpp"

namespace kavio::signin {

// The session a client's requests share, and the main context its callbacks
// are dispatched on.
struct SigninSession {
  SigninSession() = default;
  SigninSession(const SigninSession&) = delete;
  SigninSession& operator=(const SigninSession&) = delete;
  ~SigninSession() {
    if (!context) return;
    g_main_context_push_thread_default(context);
    if (session) {
      soup_session_abort(session);
      g_object_unref(session);
    }
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  GMainContext* context = nullptr;
  SoupSession* session = nullptr;
};

namespace {

using Clock = std::chrono::steady_clock;

// Replies of the sign-in API are a few hundred bytes; a larger body is not one.
constexpr std::size_t kMaxReplyBody = 1 << 20;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr int kMaxRedirects = 10;
constexpr auto kHttpUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using OwnedUri = std::unique_ptr<GUri, UriUnref>;

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using OwnedBytes = std::unique_ptr<GBytes, BytesUnref>;

// One request on its client's session: the session's main context is this
// thread's default while the request runs, so that every callback of the
// request (and of the timers that bound it) is dispatched here and nothing
// else of the thread runs meanwhile. The request's own objects are released
// before it goes; it then dispatches the last callbacks.
class RequestLoop {
 public:
  explicit RequestLoop(GMainContext* context)
      : context_(context), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~RequestLoop() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
  }
  RequestLoop(const RequestLoop&) = delete;
  RequestLoop& operator=(const RequestLoop&) = delete;

  GMainContext* context() const { return context_; }
  GCancellable* cancellable() const { return cancellable_; }

  // Starts a GIO call, given its callback and callback data, and runs this
  // context until the call has ended; its result.
  template <typename Start>
  Owned<GAsyncResult> await(Start&& start) {
    GAsyncResult* result = nullptr;
    start(
        +[](GObject*, GAsyncResult* done, gpointer out) {
          *static_cast<GAsyncResult**>(out) = G_ASYNC_RESULT(g_object_ref(done));
        },
        static_cast<gpointer>(&result));
    while (!result) g_main_context_iteration(context_, TRUE);
    return Owned<GAsyncResult>(result);
  }

  // Stops the request's I/O for good and lets go of a reply body without
  // reading the rest of it; the connection under it is not used again.
  void abandon(GInputStream* stream) const {
    g_cancellable_cancel(cancellable_);
    g_input_stream_close(stream, cancellable_, nullptr);
  }

  // Closes a body read to its end, so that its connection can serve the
  // client's next request.
  void finish(GInputStream* stream) {
    (void)await([&](GAsyncReadyCallback done, gpointer data) {
      g_input_stream_close_async(stream, G_PRIORITY_DEFAULT, cancellable_, done, data);
    });
  }

 private:
  GMainContext* context_;
  GCancellable* cancellable_;
};

// Cancels the request when `when` passes, unless disarmed before.
class CancelTimer {
 public:
  CancelTimer(const RequestLoop& loop, Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    source_ = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(left.count(), 0)));
    g_source_set_callback(
        source_,
        +[](gpointer cancellable) -> gboolean {
          g_cancellable_cancel(G_CANCELLABLE(cancellable));
          return G_SOURCE_REMOVE;
        },
        loop.cancellable(), nullptr);
    g_source_attach(source_, loop.context());
  }
  ~CancelTimer() { disarm(); }
  CancelTimer(const CancelTimer&) = delete;
  CancelTimer& operator=(const CancelTimer&) = delete;

  void disarm() {
    if (!source_) return;
    g_source_destroy(source_);
    g_source_unref(source_);
    source_ = nullptr;
  }

 private:
  GSource* source_ = nullptr;
};

bool same_host_and_port(GUri* a, GUri* b) {
  const char* host_a = g_uri_get_host(a);
  const char* host_b = g_uri_get_host(b);
  return host_a && host_b && g_ascii_strcasecmp(host_a, host_b) == 0 &&
         g_uri_get_port(a) == g_uri_get_port(b);
}

// Header values may hold tab and any byte from space up, except DEL.
bool header_value_ok(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

bool is_redirect(guint status, const char* location) {
  return status >= 300 && status < 400 && location && *location;
}

// Every connection speaks HTTP/1.1: its ALPN offer names nothing else, so a
// server cannot choose HTTP/2, whose streams this library does not let a
// cancelled request leave.
void offer_http1_only(SoupMessage*, GSocketClientEvent event, GIOStream* connection, gpointer) {
  static const gchar* const http1[] = {"http/1.1", nullptr};
  if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && G_IS_TLS_CONNECTION(connection)) {
    g_tls_connection_set_advertised_protocols(G_TLS_CONNECTION(connection), http1);
  }
}

// The client's session, made on first use: our user agent, the client's
// trust store, the sign-in proxy resolver, and bodies as the server sent
// them (nothing asks for a compressed one). Null when the trust store given
// cannot be read.
SigninSession* session_of(const SigninHttpClient& client) {
  if (client.session.session) return client.session.session.get();
  Owned<GTlsDatabase> trust;
  if (!client.ca_file.empty()) {
    trust.reset(g_tls_file_database_new(client.ca_file.c_str(), nullptr));
    if (!trust) return nullptr;
  }
  auto made = std::make_shared<SigninSession>();
  made->context = g_main_context_new();
  g_main_context_push_thread_default(made->context);
  Owned<GProxyResolver> resolver(new_signin_proxy_resolver());
  made->session =
      soup_session_new_with_options("user-agent", std::string(SIGNIN_USER_AGENT).c_str(),
                                    "proxy-resolver", resolver.get(), nullptr);
  if (trust) soup_session_set_tls_database(made->session, trust.get());
  soup_session_remove_feature_by_type(made->session, SOUP_TYPE_CONTENT_DECODER);
  g_main_context_pop_thread_default(made->context);
  client.session.session = made;
  return made.get();
}

}  // namespace

std::expected<JsonPostReply, NetError> post_json_over_https(
    const SigninHttpClient& client, const std::string& url, const std::string& payload,
    std::optional<std::string_view> bearer, bool read_body, bool harmless_to_repeat) {
  const auto unavailable = std::unexpected(NetError::Unavailable);
  if (bearer && !header_value_ok(*bearer)) return unavailable;
  const std::string authorization = bearer ? "Bearer " + std::string(*bearer) : std::string();
  const auto start = Clock::now();

  OwnedUri first_uri(g_uri_parse(url.c_str(), kHttpUriFlags, nullptr));
  if (!first_uri || g_strcmp0(g_uri_get_scheme(first_uri.get()), "https") != 0) return unavailable;
  SigninSession* shared = session_of(client);
  if (!shared) return unavailable;
  SoupSession* session = shared->session;

  // Declared first: the objects below go before it.
  RequestLoop loop(shared->context);

  const OwnedBytes body_bytes(g_bytes_new(payload.data(), payload.size()));
  OwnedUri uri(g_uri_ref(first_uri.get()));
  bool post = true;
  CancelTimer head_timer(loop, start + SIGNIN_REQUEST_TIMEOUT);
  Owned<SoupMessage> message;
  Owned<GInputStream> stream;
  for (int redirects = 0;; ++redirects) {
    message.reset(soup_message_new_from_uri(post ? SOUP_METHOD_POST : SOUP_METHOD_GET, uri.get()));
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    if (harmless_to_repeat) soup_message_add_flags(message.get(), SOUP_MESSAGE_IDEMPOTENT);
    g_signal_connect(message.get(), "network-event", G_CALLBACK(offer_http1_only), nullptr);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    soup_message_headers_replace(headers, "accept", "*/*");
    if (post) {
      soup_message_set_request_body_from_bytes(message.get(), "application/json", body_bytes.get());
    } else {
      soup_message_headers_replace(headers, "content-type", "application/json");
    }
    // The access token goes to the first host and port only.
    if (bearer && same_host_and_port(uri.get(), first_uri.get())) {
      soup_message_headers_replace(headers, "authorization", authorization.c_str());
    }

    // Connecting ends when the request is written.
    CancelTimer connect_timer(loop, Clock::now() + SIGNIN_CONNECT_TIMEOUT);
    g_signal_connect_swapped(message.get(), "wrote-headers",
                             G_CALLBACK(+[](CancelTimer* timer) { timer->disarm(); }),
                             &connect_timer);
    auto sent = loop.await([&](GAsyncReadyCallback done, gpointer data) {
      soup_session_send_async(session, message.get(), G_PRIORITY_DEFAULT, loop.cancellable(), done,
                              data);
    });
    g_signal_handlers_disconnect_by_data(message.get(), &connect_timer);
    stream.reset(soup_session_send_finish(session, sent.get(), nullptr));
    if (!stream) return unavailable;

    const guint status = soup_message_get_status(message.get());
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "location");
    if (!is_redirect(status, location)) break;

    OwnedUri next(g_uri_parse_relative(uri.get(), location, kHttpUriFlags, nullptr));
    if (!next || g_strcmp0(g_uri_get_scheme(next.get()), "https") != 0 ||
        redirects + 1 > kMaxRedirects) {
      loop.abandon(stream.get());
      return unavailable;
    }
    // The redirect's own body is read to its end, within the head's time.
    (void)loop.await([&](GAsyncReadyCallback done, gpointer data) {
      g_input_stream_close_async(stream.get(), G_PRIORITY_DEFAULT, loop.cancellable(), done, data);
    });
    if (g_cancellable_is_cancelled(loop.cancellable())) return unavailable;
    if (status == SOUP_STATUS_SEE_OTHER || status == SOUP_STATUS_MOVED_PERMANENTLY ||
        status == SOUP_STATUS_FOUND) {
      post = false;
    }
    uri = std::move(next);
  }
  head_timer.disarm();

  JsonPostReply reply;
  reply.status = static_cast<long>(soup_message_get_status(message.get()));
  if (!read_body || reply.status < 200 || reply.status > 299) {
    loop.abandon(stream.get());
    return reply;
  }

  CancelTimer body_timer(loop, Clock::now() + SIGNIN_REQUEST_TIMEOUT);
  for (;;) {
    auto read = loop.await([&](GAsyncReadyCallback done, gpointer data) {
      g_input_stream_read_bytes_async(stream.get(), kReadChunk, G_PRIORITY_DEFAULT,
                                      loop.cancellable(), done, data);
    });
    const OwnedBytes chunk(g_input_stream_read_bytes_finish(stream.get(), read.get(), nullptr));
    if (!chunk || reply.body.size() + g_bytes_get_size(chunk.get()) > kMaxReplyBody) {
      loop.abandon(stream.get());
      return std::unexpected(NetError::BadReply);
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
    if (size == 0) break;
    reply.body.append(data, size);
  }
  body_timer.disarm();
  loop.finish(stream.get());
  return reply;
}

}  // namespace kavio::signin
