// What the sign-in client decides by itself, against local servers: which
// certificates it refuses before sending anything, how it follows each kind
// of redirect, and which replies it will not read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shared-signin/net.hpp"
#include "support/signin_test_server.hpp"

namespace {

using namespace kavio::signin;
using kavio::test::ServerProgram;
using kavio::test::SigninTestServer;
using nlohmann::json;
namespace fs = std::filesystem;

const fs::path& test_root() {
  return kavio::test::process_test_root("kavio-signin-rules");
}

void run_support_script(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class ClientRules : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<SigninTestServer>(test_root() / "ca", test_root() / "server",
                                                 ServerProgram::Http2AndHttp1);
  }
  SigninHttpClient client() const {
    return signin_test_client(server_->origin(), server_->ca_file());
  }

  std::unique_ptr<SigninTestServer> server_;
};

// Signed by the trusted CA, but not for this host or not for now: the TLS
// handshake fails and no request reaches the server.
TEST_F(ClientRules, CertificatesRefusedBeforeAnythingIsSent) {
  for (const char* kind : {"expired", "not-yet-valid", "wrong-host"}) {
    const fs::path dir = test_root() / kind;
    run_support_script("bash " KAVIO_TEST_SUPPORT_DIR "/make-odd-cert.sh " +
                       (test_root() / "ca").string() + " " + dir.string() + " " + kind);
    SigninTestServer odd(dir, dir / "server", ServerProgram::Http2AndHttp1);
    auto r = refresh_session(signin_test_client(odd.origin(), odd.ca_file()), "t");
    ASSERT_FALSE(r) << kind;
    EXPECT_EQ(r.error(), NetError::Unavailable) << kind;
    EXPECT_TRUE(odd.requests().empty()) << kind;
  }
  // The same CA's good certificate is accepted: the refusals above are the
  // certificates' own.
  EXPECT_TRUE(refresh_session(client(), "t"));
}

TEST_F(ClientRules, SeeOtherTurnsThePostIntoAGetWhileTemporaryAndPermanentResendIt) {
  const struct {
    int status;
    const char* method;
    const char* body;
  } cases[] = {
      {303, "GET", ""},
      {307, "POST", R"({"refreshToken":"stored"})"},
      {308, "POST", R"({"refreshToken":"stored"})"},
  };
  for (const auto& c : cases) {
    server_->clear_routes();
    server_->set_route("/api/auth/refresh",
                       {{"status", c.status}, {"headers", {{"location", "/moved"}}}, {"body", ""}});
    const auto before = server_->requests().size();
    auto r = refresh_session(client(), "stored");
    ASSERT_TRUE(r) << c.status;
    const auto log = server_->requests();
    ASSERT_EQ(log.size(), before + 2) << c.status;
    EXPECT_EQ(log[before + 1]["path"], "/moved") << c.status;
    EXPECT_EQ(log[before + 1]["method"], c.method) << c.status;
    EXPECT_EQ(log[before + 1]["body"], c.body) << c.status;
  }
}

// A reply body is read up to 1 MiB; a longer one is not a sign-in reply.
TEST_F(ClientRules, BodiesUpToOneMebibyte) {
  const json fields = {{"token", "a"}, {"refreshToken", "b"}};
  server_->set_route("/api/auth/refresh", {{"json", fields}, {"pad_to", 1 << 20}});
  EXPECT_TRUE(refresh_session(client(), "t"));
  server_->set_route("/api/auth/refresh", {{"json", fields}, {"pad_to", (1 << 20) + 1}});
  auto over = refresh_session(client(), "t");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), NetError::BadReply);
}

TEST_F(ClientRules, RepliesWithoutAReadableBody) {
  // 204: a success with nothing to read is no reply for a read; a logout
  // does not read it.
  server_->set_route("/api/auth/refresh", {{"status", 204}});
  auto empty = refresh_session(client(), "t");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), NetError::BadReply);
  server_->set_route("/api/auth/logout", {{"status", 204}});
  logout_everywhere(client(), "t");

  // A compressed body that nobody asked for is taken as it came: not JSON.
  server_->set_route("/api/auth/refresh",
                     {{"gzip", true}, {"json", {{"token", "a"}, {"refreshToken", "b"}}}});
  auto packed = refresh_session(client(), "t");
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error(), NetError::BadReply);
  const auto log = server_->requests();
  ASSERT_FALSE(log.empty());
  EXPECT_FALSE(log.back()["headers"].contains("accept-encoding"));
}

}  // namespace
