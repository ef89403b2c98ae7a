// The client of the panel server's sign-in API.
//
// Every request is a blocking HTTPS POST with a compact JSON body over
// HTTP/1.1: TLS verified, the proxy looked up per request (the desktop's
// setting, else the proxy environment), 4 s to connect (the proxy lookup
// included), 8 s from the start until the reply's head, then 8 s for its
// body. A client keeps its connection between its own requests.
// Failures are only the three NetError values; the HTTP library's texts and
// the server's bodies on failure are dropped, and no request or reply is ever
// written to a diagnostic stream.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavio::signin {

inline constexpr std::chrono::milliseconds SIGNIN_CONNECT_TIMEOUT{4000};
inline constexpr std::chrono::milliseconds SIGNIN_REQUEST_TIMEOUT{8000};
inline constexpr std::string_view SIGNIN_USER_AGENT = "KavioDesktop-Signin/0.1.0";
inline constexpr std::string_view SIGNIN_MINT_PANEL = "meko-desktop";
inline constexpr std::size_t kMinTicketBytes = 16;

// "https://" + the panel host: the origin of the built-in panel address.
const std::string& signin_api_base();

enum class NetError {
  Refused = 0,      // 401 or 403
  Unavailable = 1,  // not sent, not answered, or any other status outside 2xx
  BadReply = 2,     // a 2xx whose body is late, not one JSON value, or lacks a field
};

// The HTTP session a client keeps between its requests, made by its first
// one: its connection to the server is used again by the next request of the
// same client, on the same thread. It belongs to one client: a copy of a
// client starts without it.
struct SigninSession;
class SigninSessionSlot {
 public:
  SigninSessionSlot() = default;
  SigninSessionSlot(const SigninSessionSlot&) noexcept {}
  SigninSessionSlot& operator=(const SigninSessionSlot& other) noexcept {
    if (this != &other) session.reset();
    return *this;
  }
  SigninSessionSlot(SigninSessionSlot&&) noexcept = default;
  SigninSessionSlot& operator=(SigninSessionSlot&&) noexcept = default;
  ~SigninSessionSlot() = default;

  std::shared_ptr<SigninSession> session;
};

// What a request needs to know besides its own path and body, and the
// session its requests share.
struct SigninHttpClient {
  std::string api_base;           // origin of every request, without a trailing "/"
  std::filesystem::path ca_file;  // empty: the system trust store
  mutable SigninSessionSlot session{};
};

// The client every program path uses: the sign-in API's origin and the
// system trust store.
SigninHttpClient signin_http_client();

// A client for a local test server: its origin ("https://127.0.0.1:PORT")
// and the certificate authority that signed its certificate.
SigninHttpClient signin_test_client(std::string api_base, std::filesystem::path ca_file);

struct SessionTokens {
  std::string access_token;   // the reply's "token"
  std::string refresh_token;  // the reply's "refreshToken"
};

struct SessionGrant {
  std::string user_id;
  std::string access_token;  // the reply's "token"
  std::string refresh_token;
};

// POST /api/auth/refresh {"refreshToken":…}; both reply fields strings.
std::expected<SessionTokens, NetError> refresh_session(const SigninHttpClient& client,
                                                       std::string_view refresh_token);

// POST /api/sso/ticket {"panel":"meko-desktop"} with "authorization: Bearer "
// + the access token exactly as given; the reply's "ticket" of 16+ bytes.
std::expected<std::string, NetError> mint_ticket(const SigninHttpClient& client,
                                                 std::string_view access_token);

// POST /api/sso/client-session {"ticket":…}; "user"."id" a non-empty string,
// "token" and "refreshToken" strings.
std::expected<SessionGrant, NetError> redeem_ticket(const SigninHttpClient& client,
                                                    std::string_view ticket);

// POST /api/auth/logout {"everywhere":true,"refreshToken":…}; every outcome
// is dropped and the reply's body is not read.
void logout_everywhere(const SigninHttpClient& client, std::string_view refresh_token);

// The reply reader after a 2xx head: exactly one JSON value with white space
// (space, tab, line feed, carriage return) around it, else BadReply.
std::expected<nlohmann::json, NetError> parse_reply_body(std::string_view body);

// Refused for 401 and 403, Unavailable for any other status outside 200..299.
std::expected<void, NetError> check_reply_status(long status);

}  // namespace kavio::signin
