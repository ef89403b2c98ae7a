/*
 * Pins the strings used to hand a signed-in session to the panel: percent-encoding, the reduction
 * of a "next" address to a local path, and the session URL that joins both with a ticket. Expected
 * values are written out in full, so a changed escaping rule shows as a plain text difference.
 */
#include "shared-signin/handoff.hpp"

#include <gtest/gtest.h>

#include "common/build_config.hpp"
#include "shared-signin/net.hpp"

namespace {

using namespace kavio::signin;

TEST(PercentEncodeUnreserved, KeepsUnreservedAndEncodesEverythingElse) {
  EXPECT_EQ(percent_encode_unreserved("a b/\xC3\xA9"), "a%20b%2F%C3%A9");
  EXPECT_EQ(percent_encode_unreserved("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode_unreserved("/?=&#%+"), "%2F%3F%3D%26%23%25%2B");
  // The explicit length keeps the NUL byte; a bare literal would end there and test an empty
  // string.
  EXPECT_EQ(percent_encode_unreserved(std::string_view("\0\xff", 2)), "%00%FF");
  EXPECT_EQ(percent_encode_unreserved(""), "");
}

TEST(NormalizeNext, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"x://h/a?b#c", "/a?b#c"},
      {"x://h", "/"},
      {"x://h?q", "/?q"},
      {"x://h#f", "/#f"},
      {"//a//b", "/a//b"},
      {"a/b", "/b"},
      {"x://h//evil/x", "/evil/x"},
      {"  x://h/a?b#c \n", "/a?b#c"},
      {"\xE3\x80\x80x://h/a\xC2\x85", "/a"},  // U+3000 and U+0085 around
      {"", "/"},
      {"/", "/"},
      {"//", "/"},
      {"///", "/"},
      {"x://h/a://b/c", "/a://b/c"},
      {"a://b://c/d", "/c/d"},
      {"https://panel.example/app/authenticator?standalone=1&sv=1.1.1.20",
       "/app/authenticator?standalone=1&sv=1.1.1.20"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_next(in), out) << in;
}

TEST(SessionUrl, EncodesTicketAndNextAsQueryValues) {
  EXPECT_EQ(session_url("https://s.test", "t+k/1=", "/app/a?standalone=1&sv=1.1.1.20"),
            "https://s.test/api/sso/session?ticket=t%2Bk%2F1%3D"
            "&next=%2Fapp%2Fa%3Fstandalone%3D1%26sv%3D1.1.1.20");
  // Without a base argument the URL starts at signin_api_base().
  EXPECT_EQ(session_url("abcdefghijklmnop", "/"),
            signin_api_base() + "/api/sso/session?ticket=abcdefghijklmnop&next=%2F");
}

TEST(SigninApiBase, IsThePanelOrigin) {
  EXPECT_EQ(signin_api_base(), "https://" + std::string(kavio::build::kPanelHost));
  EXPECT_EQ(signin_http_client().api_base, signin_api_base());
  EXPECT_TRUE(signin_http_client().ca_file.empty());
}

}  // namespace
