// The sign-in API client against a local HTTPS server with its own CA,
// reached through the client's test seam.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "shared-signin/net.hpp"
#include "support/signin_test_server.hpp"

namespace {

using namespace kavio::signin;
using nlohmann::json;
using namespace std::chrono;
namespace fs = std::filesystem;

// The directory and CA are made once for the suite, while each test gets its own server and
// client. Routes and the request log therefore start fresh, which is what lets tests count
// requests and look at log[0].
class SigninApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::temp_directory_path() /
                         ("kavio-signin-api-" + std::to_string(::getpid())));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(*root_);
    kavio::test::make_test_ca(*root_ / "ca");
  }
  static void TearDownTestSuite() {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(*root_, ec);
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    server_ = std::make_unique<kavio::test::SigninTestServer>(*root_ / "ca", *root_ / "server");
    // The client is built after the server because it needs the running server's origin.
    client_ = signin_test_client(server_->origin(), server_->ca_file());
  }
  // Does nothing when a test has already dropped the server itself.
  void TearDown() override { server_.reset(); }

  void reply(const std::string& path, int status, const json& body) {
    server_->set_route(path, {{"status", status}, {"json", body}});
  }
  // Takes the body as raw text, for replies that are not valid JSON and that reply could not
  // express.
  void reply_text(const std::string& path, int status, const std::string& body) {
    server_->set_route(path, {{"status", status}, {"body", body}});
  }

  // Allocated in SetUpTestSuite and freed in TearDownTestSuite, so it is null outside the suite's
  // run.
  static inline fs::path* root_ = nullptr;
  std::unique_ptr<kavio::test::SigninTestServer> server_;
  SigninHttpClient client_;
};

const std::string kRefresh = "/api/auth/refresh";
const std::string kTicket = "/api/sso/ticket";
const std::string kSession = "/api/sso/client-session";
const std::string kLogout = "/api/auth/logout";

// In the reply, "token" is the access token and "refreshToken" the replacement for the stored one.
// The stored token travels in the body, with its slash unescaped, and so no authorization header
// is expected.
TEST_F(SigninApi, RefreshSendsItsBodyAndReadsBothTokens) {
  reply(kRefresh, 200, {{"token", "acc"}, {"refreshToken", "new-refresh-token-1"}});
  auto r = refresh_session(client_, "stored/refresh+token=");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->access_token, "acc");
  EXPECT_EQ(r->refresh_token, "new-refresh-token-1");

  const auto log = server_->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["path"], kRefresh);
  EXPECT_EQ(log[0]["body"], R"({"refreshToken":"stored/refresh+token="})");
  EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(log[0]["headers"]["user-agent"], "KavioDesktop-Signin/0.1.0");
  EXPECT_FALSE(log[0]["headers"].contains("authorization"));
  // libcurl can add "Expect: 100-continue" to a POST and then wait for the server's go-ahead; the
  // request must go out without it.
  EXPECT_FALSE(log[0]["headers"].contains("expect"));
}

// Only 401 and 403 count as Refused, meaning that the server turned the credentials down. Other
// failures, 400 and 404 included, are Unavailable. The reply carries good tokens under each
// status, so the status alone decides.
TEST_F(SigninApi, StatusesMapToNetErrors) {
  const std::pair<int, std::optional<NetError>> cases[] = {
      {200, std::nullopt},          {201, std::nullopt},          {401, NetError::Refused},
      {403, NetError::Refused},     {400, NetError::Unavailable}, {402, NetError::Unavailable},
      {404, NetError::Unavailable}, {500, NetError::Unavailable}, {503, NetError::Unavailable},
  };
  for (const auto& [status, expected] : cases) {
    reply(kRefresh, status, {{"token", "a"}, {"refreshToken", "b"}});
    auto r = refresh_session(client_, "t");
    if (!expected) {
      EXPECT_TRUE(r) << status;
    } else {
      ASSERT_FALSE(r) << status;
      EXPECT_EQ(r.error(), *expected) << status;
    }
  }
}

// The body must be exactly one JSON object, with nothing but white space around it, and both
// tokens must be strings. An empty refreshToken is still accepted. Since the status is 200
// throughout, a bad body gives BadReply and not Unavailable.
TEST_F(SigninApi, ReplyBodiesAndFields) {
  struct Case {
    const char* name;
    std::string body;
    bool ok;
  };
  const Case cases[] = {
      {"plain", R"({"token":"a","refreshToken":"b"})", true},
      {"trailing line feed", "{\"token\":\"a\",\"refreshToken\":\"b\"}\n", true},
      {"white space around", " \r\n\t{\"token\":\"a\",\"refreshToken\":\"\"} \n", true},
      {"extra fields", R"({"token":"a","refreshToken":"b","user":{"id":1}})", true},
      {"not JSON", "ok", false},
      {"empty body", "", false},
      {"two values", R"({"token":"a","refreshToken":"b"}{})", false},
      {"trailing garbage", R"({"token":"a","refreshToken":"b"} x)", false},
      {"byte order mark", "\xEF\xBB\xBF{\"token\":\"a\",\"refreshToken\":\"b\"}", false},
      {"array", R"([{"token":"a","refreshToken":"b"}])", false},
      {"token missing", R"({"refreshToken":"b"})", false},
      {"refreshToken missing", R"({"token":"a"})", false},
      {"token a number", R"({"token":1,"refreshToken":"b"})", false},
      {"refreshToken null", R"({"token":"a","refreshToken":null})", false},
  };
  for (const auto& c : cases) {
    reply_text(kRefresh, 200, c.body);
    auto r = refresh_session(client_, "t");
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    // error() may be read only when the result holds no value; a wrongly accepted body has been
    // reported one line earlier.
    if (!c.ok && !r) {
      EXPECT_EQ(r.error(), NetError::BadReply) << c.name;
    }
  }
}

// The access token is sent unchanged, inner tab and outer spaces included, so "Bearer " followed
// by " access" shows two spaces. A ticket needs at least 16 bytes: 16 pass and 15 give BadReply.
TEST_F(SigninApi, MintSendsTheBearerUntrimmedAndWantsSixteenBytes) {
  reply(kTicket, 200, {{"ticket", std::string(16, 'k')}});
  auto t = mint_ticket(client_, " access\ttoken ");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, std::string(16, 'k'));
  const auto log = server_->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer  access\ttoken ");
  EXPECT_EQ(log[0]["body"], R"({"panel":"meko-desktop"})");

  reply(kTicket, 200, {{"ticket", std::string(15, 'k')}});
  auto short_ticket = mint_ticket(client_, "a");
  ASSERT_FALSE(short_ticket);
  EXPECT_EQ(short_ticket.error(), NetError::BadReply);

  // This number has 19 digits, so it would meet the length rule if it were turned into text; it
  // must fail for its type.
  reply(kTicket, 200, {{"ticket", 1234567890123456789}});
  EXPECT_EQ(mint_ticket(client_, "a").error(), NetError::BadReply);

  reply(kTicket, 403, {{"error", "no"}});
  EXPECT_EQ(mint_ticket(client_, "a").error(), NetError::Refused);
}

// Control bytes could split or corrupt the header line, so such a token is turned away before a
// request is made, with Unavailable as the result. Tab is the exception, as the previous test
// shows.
TEST_F(SigninApi, MintWithAnUnsendableHeaderSendsNothing) {
  // The explicit length keeps the NUL and the byte after it in the string.
  const std::string tokens[] = {"a\nb", "a\rb", std::string("a\0b", 3), "a\x7f", "\x01"};
  for (const auto& token : tokens) {
    auto t = mint_ticket(client_, token);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), NetError::Unavailable);
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SigninApi, RedeemReadsTheGrantAndChecksItsFields) {
  reply(kSession, 200, {{"user", {{"id", "u-7"}}}, {"token", "acc"}, {"refreshToken", "rt"}});
  auto g = redeem_ticket(client_, " ticket as received ");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->user_id, "u-7");
  EXPECT_EQ(g->access_token, "acc");
  EXPECT_EQ(g->refresh_token, "rt");
  // The ticket goes out with its outer spaces intact; redeem_ticket does not trim it.
  EXPECT_EQ(server_->requests().at(0)["body"], R"({"ticket":" ticket as received "})");

  // The double braces matter: nlohmann::json reads a list of pairs that start with a string as an
  // object, whereas a single {"id", 42} would become an array. The rows cover an id that is a
  // number, empty or outside "user", a missing token of either kind, and a "user" that is not an
  // object.
  const json bad[] = {
      {{"user", {{"id", 42}}}, {"token", "a"}, {"refreshToken", "r"}},
      {{"user", {{"id", ""}}}, {"token", "a"}, {"refreshToken", "r"}},
      {{"user", {{"id", "u"}}}, {"refreshToken", "r"}},
      {{"user", {{"id", "u"}}}, {"token", "a"}},
      {{"user", "u"}, {"token", "a"}, {"refreshToken", "r"}},
      {{"id", "u"}, {"token", "a"}, {"refreshToken", "r"}},
  };
  for (const auto& body : bad) {
    reply(kSession, 200, body);
    auto r = redeem_ticket(client_, "t");
    ASSERT_FALSE(r) << body.dump();
    EXPECT_EQ(r.error(), NetError::BadReply) << body.dump();
  }
}

// The caller gets no result from a logout, so a 500 or a reset connection must pass without a
// crash or an exception. The log is the only evidence: three entries mean that each call sent one
// request and that failures were not retried.
TEST_F(SigninApi, LogoutSendsEverywhereFirstAndIgnoresTheOutcome) {
  logout_everywhere(client_, "the-refresh-token");
  reply(kLogout, 500, {{"error", "x"}});
  logout_everywhere(client_, "second");
  server_->set_route(kLogout, {{"mode", "reset"}});
  logout_everywhere(client_, "third");
  const auto log = server_->requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["path"], kLogout);
  EXPECT_EQ(log[0]["body"], R"({"everywhere":true,"refreshToken":"the-refresh-token"})");
}

// The reply head is the dividing line. A connection lost before it gives Unavailable; one lost
// after a 2xx head, with the body incomplete, gives BadReply.
TEST_F(SigninApi, ResetAndClosedConnectionsFail) {
  server_->set_route(kRefresh, {{"mode", "reset"}});
  auto reset = refresh_session(client_, "t");
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error(), NetError::Unavailable);

  // A 2xx head and then the connection closes before the body is complete.
  server_->set_route(kRefresh, {{"mode", "close-mid-body"},
                                {"status", 200},
                                {"json", {{"token", "a"}, {"refreshToken", "b"}}}});
  auto cut = refresh_session(client_, "t");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), NetError::BadReply);
}

TEST_F(SigninApi, NothingListeningIsUnavailable) {
  // Read before the reset, because the server object is gone afterwards. The CA file stays on
  // disk, so the missing listener is the only thing wrong.
  const int port = server_->port();
  server_.reset();
  auto r = refresh_session(
      signin_test_client("https://127.0.0.1:" + std::to_string(port), *root_ / "ca" / "ca.pem"),
      "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), NetError::Unavailable);
}

TEST_F(SigninApi, UntrustedCertificateIsUnavailableAndNothingIsSent) {
  kavio::test::make_test_ca(*root_ / "other-ca");
  kavio::test::SigninTestServer other(*root_ / "other-ca", *root_ / "other-server");
  // Trusts our CA, talks to a server whose certificate another CA signed.
  const auto client = signin_test_client(other.origin(), server_->ca_file());
  auto r = refresh_session(client, "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), NetError::Unavailable);
  // The certificate is checked during the TLS handshake, before any HTTP data is sent, so the
  // refresh token never leaves the client.
  EXPECT_TRUE(other.requests().empty());

  // The system trust store does not know the test CA either.
  auto system = refresh_session(SigninHttpClient{server_->origin(), {}}, "t");
  ASSERT_FALSE(system);
  EXPECT_EQ(system.error(), NetError::Unavailable);
}

// The desktop's proxy settings (here from the proxy environment, which the
// desktop's proxy resolver honours) are applied to each request.
TEST_F(SigninApi, RequestsGoThroughTheDesktopProxy) {
  kavio::test::ConnectProxy proxy(*root_ / "proxy");
  ::setenv("https_proxy", proxy.address().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  // The variable is removed straight after the call and ahead of the assertion, which returns on
  // failure; left set, it would send later tests to a proxy that no longer runs.
  auto r = refresh_session(client_, "t");
  ::unsetenv("https_proxy");
  ASSERT_TRUE(r);
  // The proxy must have been asked for the sign-in server's own host and port, and the server must
  // still have received the request through that tunnel.
  EXPECT_EQ(proxy.targets(),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server_->port())});
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(SigninApi, ServerThatNeverAnswersFailsNearEightSeconds) {
  // The server holds on for 30 s, well past the client's limit, so it is the client that ends the
  // wait.
  server_->set_route(kRefresh, {{"mode", "no-head"}, {"hold_ms", 30000}});
  const auto start = steady_clock::now();
  auto r = refresh_session(client_, "t");
  const auto took = steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), NetError::Unavailable);
  // The lower bound leaves 100 ms of slack for timer rounding and shows that the call really
  // waited; the upper one allows for a slow machine.
  EXPECT_GE(took, milliseconds(7900));
  EXPECT_LT(took, milliseconds(10000));
}

// The head comes after 3 s, then the body stalls: the body gets its own 8 s
// from the start of its read, so the failure comes near 11 s, not near 8 s.
TEST_F(SigninApi, BodyThatStallsFailsNearEightSecondsAfterTheHead) {
  server_->set_route(kRefresh, {{"mode", "stall-body"},
                                {"delay_ms", 3000},
                                {"hold_ms", 30000},
                                {"status", 200},
                                {"json", {{"token", "a"}, {"refreshToken", "b"}}}});
  const auto start = steady_clock::now();
  auto r = refresh_session(client_, "t");
  const auto took = steady_clock::now() - start;
  ASSERT_FALSE(r);
  // BadReply and not Unavailable, because a 200 head had already arrived when the time ran out.
  EXPECT_EQ(r.error(), NetError::BadReply);
  // One 8 s limit over the whole exchange would end near 8 s and fail here; 3 s for the head plus
  // 8 s for the body gives 11 s.
  EXPECT_GE(took, milliseconds(10900));
  EXPECT_LT(took, milliseconds(13500));
}

}  // namespace
