#include "shared-signin/net.hpp"

#include <curl/curl.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "common/build_config.hpp"
#include "common/url.hpp"

namespace kavio::signin {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Replies of the sign-in API are a few hundred bytes; a larger body is not one.
constexpr std::size_t kMaxReplyBody = 1 << 20;

std::string compute_api_base() {
  const std::string fallback = "https://" + std::string(kavio::build::kPanelHost);
  const auto url = kavio::parse_url(fallback + "/");
  if (url && url->scheme == "https") {
    std::string origin = url->origin();
    if (origin != "null" && !origin.empty()) return origin;
  }
  return fallback;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The desktop's proxy for `url` in libcurl's notation: "" for a direct
// connection, nullopt when the desktop has no usable answer (libcurl then
// applies the proxy environment itself).
std::optional<std::string> desktop_proxy_for(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (!resolver) return std::nullopt;
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  if (!proxies) return std::nullopt;
  std::optional<std::string> chosen;
  for (gchar** p = proxies; *p && !chosen; ++p) {
    const std::string_view proxy(*p);
    if (proxy == "direct://") {
      chosen = "";
    } else if (proxy.starts_with("http://") || proxy.starts_with("https://") ||
               proxy.starts_with("socks4://") || proxy.starts_with("socks4a://") ||
               proxy.starts_with("socks5h://")) {
      chosen = std::string(proxy);
    } else if (proxy.starts_with("socks5://")) {
      // GIO's SOCKS 5 proxies resolve the host name on the proxy side.
      chosen = "socks5h://" + std::string(proxy.substr(9));
    } else if (proxy.starts_with("socks://")) {
      chosen = "socks5h://" + std::string(proxy.substr(8));
    }
  }
  g_strfreev(proxies);
  return chosen;
}

// Header values may hold tab and any byte from space up, except DEL.
bool header_value_ok(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

struct Transfer {
  CURL* easy = nullptr;
  bool read_body = true;
  bool location_seen = false;  // in the head being received
  bool head_done = false;
  long status = 0;
  Clock::time_point head_time{};
  std::string body;
  bool body_too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.size() >= 9 && g_ascii_strncasecmp(line.data(), "location:", 9) == 0) {
    t->location_seen = true;
  }
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code >= 100 && code < 200;
    const bool followed = code >= 300 && code < 400 && t->location_seen;
    t->location_seen = false;
    if (!interim && !followed && !t->head_done) {
      t->head_done = true;
      t->status = code;
      t->head_time = Clock::now();
    }
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->head_done || !t->read_body || t->status < 200 || t->status > 299) return 0;
  if (t->body.size() + n > kMaxReplyBody) {
    t->body_too_large = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

struct EasyCleanup {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiCleanup {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One POST with a JSON body. The reply's body is read only for a 2xx and when
// `read_body` is set; the result is then the parsed value, else null.
std::expected<json, NetError> post_json(const SigninHttpClient& client, std::string_view path,
                                        const json& body, std::optional<std::string_view> bearer,
                                        bool read_body) {
  global_init();
  const std::string url = client.api_base + std::string(path);

  std::string payload;
  try {
    payload = body.dump();  // compact; std::map keeps the keys in byte order
  } catch (const json::exception&) {
    return std::unexpected(NetError::Unavailable);  // a text that is not UTF-8
  }

  std::unique_ptr<curl_slist, SlistFree> headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  if (!add_header("content-type: application/json") || !add_header("Expect:")) {
    return std::unexpected(NetError::Unavailable);
  }
  if (bearer) {
    if (!header_value_ok(*bearer)) return std::unexpected(NetError::Unavailable);
    if (!add_header("authorization: Bearer " + std::string(*bearer))) {
      return std::unexpected(NetError::Unavailable);
    }
  }

  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(NetError::Unavailable);

  Transfer t;
  t.easy = easy.get();
  t.read_body = read_body;
  CURL* e = easy.get();
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  // A name lookup that outlives the connect time-out is left behind instead of
  // waited for (the lookup thread ends by itself).
  set(curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L));
  set(curl_easy_setopt(e, CURLOPT_POST, 1L));
  set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size())));
  set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, payload.c_str()));
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()));
  set(curl_easy_setopt(e, CURLOPT_USERAGENT, std::string(SIGNIN_USER_AGENT).c_str()));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(SIGNIN_CONNECT_TIMEOUT.count())));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!client.ca_file.empty()) set(curl_easy_setopt(e, CURLOPT_CAINFO, client.ca_file.c_str()));
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, &t));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, &t));
  const auto proxy = desktop_proxy_for(url);
  if (proxy) set(curl_easy_setopt(e, CURLOPT_PROXY, proxy->c_str()));
  if (!ok) return std::unexpected(NetError::Unavailable);

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
    return std::unexpected(NetError::Unavailable);
  }
  // The head must arrive within the request time-out of sending; the body
  // then gets the same time again from the start of its read.
  const auto sent = Clock::now();
  std::optional<CURLcode> finished;
  bool timed_out = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE) finished = msg->data.result;
    }
    if (finished) break;
    if (t.head_done && (!read_body || t.status < 200 || t.status > 299)) break;
    const auto now = Clock::now();
    const auto deadline =
        t.head_done ? t.head_time + SIGNIN_REQUEST_TIMEOUT : sent + SIGNIN_REQUEST_TIMEOUT;
    if (now >= deadline) {
      timed_out = true;
      break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const int wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1000));
    if (curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr) != CURLM_OK) break;
  }
  curl_multi_remove_handle(multi.get(), e);

  if (!t.head_done) return std::unexpected(NetError::Unavailable);
  if (auto status = check_reply_status(t.status); !status) return std::unexpected(status.error());
  if (!read_body) return json();
  if (timed_out || !finished || *finished != CURLE_OK || t.body_too_large) {
    return std::unexpected(NetError::BadReply);
  }
  return parse_reply_body(t.body);
}

const json* string_field(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  return &*it;
}

}  // namespace

const std::string& signin_api_base() {
  static const std::string base = compute_api_base();
  return base;
}

SigninHttpClient signin_http_client() {
  return SigninHttpClient{signin_api_base(), {}};
}

SigninHttpClient signin_test_client(std::string api_base, std::filesystem::path ca_file) {
  while (!api_base.empty() && api_base.back() == '/') api_base.pop_back();
  return SigninHttpClient{std::move(api_base), std::move(ca_file)};
}

std::expected<void, NetError> check_reply_status(long status) {
  if (status == 401 || status == 403) return std::unexpected(NetError::Refused);
  if (status < 200 || status > 299) return std::unexpected(NetError::Unavailable);
  return {};
}

std::expected<json, NetError> parse_reply_body(std::string_view body) {
  // Exactly one value; the parser would step over a byte order mark, which
  // is not white space.
  if (body.starts_with("\xEF\xBB\xBF")) return std::unexpected(NetError::BadReply);
  json value = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(NetError::BadReply);
  return value;
}

std::expected<SessionTokens, NetError> refresh_session(const SigninHttpClient& client,
                                                       std::string_view refresh_token) {
  json body = json::object();
  body["refreshToken"] = std::string(refresh_token);
  auto reply = post_json(client, "/api/auth/refresh", body, std::nullopt, true);
  if (!reply) return std::unexpected(reply.error());
  const json* token = string_field(*reply, "token");
  const json* refresh = string_field(*reply, "refreshToken");
  if (!token || !refresh) return std::unexpected(NetError::BadReply);
  return SessionTokens{token->get<std::string>(), refresh->get<std::string>()};
}

std::expected<std::string, NetError> mint_ticket(const SigninHttpClient& client,
                                                 std::string_view access_token) {
  json body = json::object();
  body["panel"] = std::string(SIGNIN_MINT_PANEL);
  auto reply = post_json(client, "/api/sso/ticket", body, access_token, true);
  if (!reply) return std::unexpected(reply.error());
  const json* ticket = string_field(*reply, "ticket");
  if (!ticket) return std::unexpected(NetError::BadReply);
  std::string text = ticket->get<std::string>();
  if (text.size() < kMinTicketBytes) return std::unexpected(NetError::BadReply);
  return text;
}

std::expected<SessionGrant, NetError> redeem_ticket(const SigninHttpClient& client,
                                                    std::string_view ticket) {
  json body = json::object();
  body["ticket"] = std::string(ticket);
  auto reply = post_json(client, "/api/sso/client-session", body, std::nullopt, true);
  if (!reply) return std::unexpected(reply.error());
  const json* user_id = nullptr;
  if (reply->is_object()) {
    const auto user = reply->find("user");
    if (user != reply->end()) user_id = string_field(*user, "id");
  }
  const json* token = string_field(*reply, "token");
  const json* refresh = string_field(*reply, "refreshToken");
  if (!user_id || user_id->get_ref<const std::string&>().empty() || !token || !refresh) {
    return std::unexpected(NetError::BadReply);
  }
  return SessionGrant{user_id->get<std::string>(), token->get<std::string>(),
                      refresh->get<std::string>()};
}

void logout_everywhere(const SigninHttpClient& client, std::string_view refresh_token) {
  json body = json::object();
  body["everywhere"] = true;
  body["refreshToken"] = std::string(refresh_token);
  (void)post_json(client, "/api/auth/logout", body, std::nullopt, false);
}

}  // namespace kavio::signin
