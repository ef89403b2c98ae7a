// The sign-in client against a front end that offers HTTP/2: every limit
// holds (the client speaks HTTP/1.1 to it), and a client's requests share
// one connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "shared-signin/net.hpp"
#include "support/signin_test_server.hpp"

namespace {

using namespace kavio::signin;
using kavio::test::ServerProgram;
using kavio::test::SigninTestServer;
using namespace std::chrono;
namespace fs = std::filesystem;

const fs::path& test_root() {
  return kavio::test::process_test_root("kavio-signin-h2");
}

std::unique_ptr<SigninTestServer> start(ServerProgram program) {
  return std::make_unique<SigninTestServer>(test_root() / "ca", test_root() / "server", program);
}

SigninHttpClient client_of(const SigninTestServer& server) {
  return signin_test_client(server.origin(), server.ca_file());
}

struct Http2Case {
  const char* name;
  nlohmann::json route;  // of the refresh path
  std::optional<NetError> error;
  milliseconds at_least;
  milliseconds below;
};

void PrintTo(const Http2Case& c, std::ostream* out) {
  *out << c.name;
}

class Http2FrontEnd : public ::testing::TestWithParam<Http2Case> {};

TEST_P(Http2FrontEnd, EndsWithinTheLimits) {
  const Http2Case& c = GetParam();
  auto server = start(ServerProgram::Http2AndHttp1);
  server->set_route("/api/auth/refresh", c.route);
  const auto begun = steady_clock::now();
  auto r = refresh_session(client_of(*server), "t");
  const auto took = steady_clock::now() - begun;
  if (c.error) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), *c.error);
  } else {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->access_token, "a");
  }
  EXPECT_GE(took, c.at_least);
  EXPECT_LT(took, c.below);
  const auto log = server->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["protocol"], "1.1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Http2FrontEnd,
    ::testing::Values(Http2Case{"normal_reply", nullptr, std::nullopt, milliseconds(0),
                                milliseconds(3000)},
                      // The server takes the request and never answers, nor closes.
                      Http2Case{"held_head",
                                {{"mode", "hold-head"}},
                                NetError::Unavailable,
                                milliseconds(7900),
                                milliseconds(10000)},
                      // The head grows every 500 ms and never ends.
                      Http2Case{"trickled_head",
                                {{"mode", "trickle-head"}},
                                NetError::Unavailable,
                                milliseconds(7900),
                                milliseconds(10000)},
                      // Head at once, then half the body and nothing more.
                      Http2Case{"held_body",
                                {{"mode", "hold-body"}},
                                NetError::BadReply,
                                milliseconds(7900),
                                milliseconds(10000)}),
    [](const auto& test) { return std::string(test.param.name); });

// A server that speaks nothing but HTTP/2 refuses the client's offer at
// once; the client never waits on an HTTP/2 stream.
TEST(Http2Only, IsUnavailableAtOnce) {
  auto server = start(ServerProgram::Http2Only);
  const auto begun = steady_clock::now();
  auto r = refresh_session(client_of(*server), "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), NetError::Unavailable);
  EXPECT_LT(steady_clock::now() - begun, milliseconds(3000));
  EXPECT_TRUE(server->requests().empty());
}

// A refresh and a ticket on one client, as the start-up sends them: one TLS
// handshake, both requests on its connection. A second client makes its own.
TEST(ConnectionReuse, OneHandshakeForAClientsRequests) {
  auto server = start(ServerProgram::Http2AndHttp1);
  const auto client = client_of(*server);
  auto tokens = refresh_session(client, "stored");
  ASSERT_TRUE(tokens);
  auto ticket = mint_ticket(client, tokens->access_token);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(server->handshakes(), 1u);
  auto log = server->requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["connection"], log[1]["connection"]);

  // A copy of a client is another client: it does not share the connection.
  const SigninHttpClient copy = client;
  ASSERT_TRUE(refresh_session(copy, "stored"));
  EXPECT_EQ(server->handshakes(), 2u);
}

// After a reply whose body was not read whole the connection is dropped;
// the next request still works, every limit applying to it again.
TEST(ConnectionReuse, AnAbandonedReplyDoesNotSpoilTheNextRequest) {
  auto server = start(ServerProgram::Http2AndHttp1);
  const auto client = client_of(*server);
  server->set_route("/api/auth/refresh", {{"status", 500}, {"body_bytes", 100000}});
  auto failed = refresh_session(client, "t");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), NetError::Unavailable);
  server->set_route("/api/auth/refresh", {{"mode", "hold-head"}});
  const auto begun = steady_clock::now();
  auto held = refresh_session(client, "t");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), NetError::Unavailable);
  EXPECT_GE(steady_clock::now() - begun, milliseconds(7900));
  server->clear_routes();
  EXPECT_TRUE(mint_ticket(client, "tok"));
  EXPECT_EQ(server->requests().size(), 3u);
}

}  // namespace
