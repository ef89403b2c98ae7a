#include "shared-signin/net.hpp"

#include <optional>

#include "common/build_config.hpp"
#include "common/url.hpp"
#include "json_post.hpp"

namespace kavio::signin {

namespace {

using json = nlohmann::json;

std::string compute_api_base() {
  const std::string fallback = "https://" + std::string(kavio::build::kPanelHost);
  const auto url = kavio::parse_url(fallback + "/");
  if (url && url->scheme == "https") {
    std::string origin = url->origin();
    if (origin != "null" && !origin.empty()) return origin;
  }
  return fallback;
}

// Whether a request may be repeated without harm, and so may go out on the
// client's kept connection: a second ticket or a second logout changes
// nothing, a second refresh or redeem would spend the token or ticket that
// the first one already spent.
constexpr bool kHarmlessToRepeat = true;
constexpr bool kSpendsAToken = false;

// One POST with a JSON body. The reply's body is read only for a 2xx and when
// `read_body` is set; the result is then the parsed value, else null.
std::expected<json, NetError> post_json(const SigninHttpClient& client, std::string_view path,
                                        const json& body, std::optional<std::string_view> bearer,
                                        bool read_body, bool harmless_to_repeat) {
  std::string payload;
  try {
    payload = body.dump();  // compact; std::map keeps the keys in byte order
  } catch (const json::exception&) {
    return std::unexpected(NetError::Unavailable);  // a text that is not UTF-8
  }
  auto reply = post_json_over_https(client, client.api_base + std::string(path), payload, bearer,
                                    read_body, harmless_to_repeat);
  if (!reply) return std::unexpected(reply.error());
  if (auto status = check_reply_status(reply->status); !status) {
    return std::unexpected(status.error());
  }
  if (!read_body) return json();
  return parse_reply_body(reply->body);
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
  return SigninHttpClient{signin_api_base(), {}, {}};
}

SigninHttpClient signin_test_client(std::string api_base, std::filesystem::path ca_file) {
  while (!api_base.empty() && api_base.back() == '/') api_base.pop_back();
  return SigninHttpClient{std::move(api_base), std::move(ca_file), {}};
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
  auto reply = post_json(client, "/api/auth/refresh", body, std::nullopt, true, kSpendsAToken);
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
  auto reply = post_json(client, "/api/sso/ticket", body, access_token, true, kHarmlessToRepeat);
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
  auto reply =
      post_json(client, "/api/sso/client-session", body, std::nullopt, true, kSpendsAToken);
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
  (void)post_json(client, "/api/auth/logout", body, std::nullopt, false, kHarmlessToRepeat);
}

}  // namespace kavio::signin
