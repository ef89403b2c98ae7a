/*
 * Checks how the start address is picked from the command line, how it becomes a webview location,
 * and how a page is recognised as the app's own. choose_panel_address gets the whole argument
 * list, program name first, and returns the kind of text that start_location takes. Expected
 * addresses are built from the configured host, while path and query are spelled out here.
 */
#include "panel/panel_address.hpp"

#include <gtest/gtest.h>

#include "common/build_config.hpp"
#include "panel/own_page.hpp"
#include "shell/setup.hpp"

namespace kavio::shell {
namespace {
using namespace kavio::panel;

const std::string kHost(build::kPanelHost);

// The cast to unsigned char comes first because std::toupper is undefined for negative values
// other than EOF.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(PanelAddress, BuiltInAddress) {
  EXPECT_EQ(PANEL_ADDRESS, "https://" + kHost + "/app/authenticator?standalone=1&sv=1.1.1.20");
}

TEST(PanelAddress, FirstArgumentChoice) {
  struct Case {
    std::string arg;
    bool accepted;
  };
  const Case cases[] = {
      {"https://" + kHost + "/app/other?x=1", true},
      {"https://" + upper(kHost) + "/app/authenticator", true},  // kept as typed
      {"https://" + kHost + ":8443/app/authenticator", true},    // port not compared
      {"https://user:pw@" + kHost + "/#frag", true},
      {"HTTPS://" + kHost + "/app/authenticator", true},  // scheme lower-cased by the parser
      {"http://" + kHost + "/app/authenticator", false},
      {"https://other.example/app/authenticator", false},
      {"https://" + kHost + ".evil.example/", false},
      {"panel", false},
      {"--KAVIO-SIGNOUT", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // A refused argument falls back to the built-in address without an error; an accepted one
    // comes back byte for byte, not normalised.
    EXPECT_EQ(choose_panel_address({"prog", c.arg}), c.accepted ? c.arg : PANEL_ADDRESS) << c.arg;
  }
}

TEST(PanelAddress, OnlyTheFirstArgumentCounts) {
  EXPECT_EQ(choose_panel_address({"prog"}), PANEL_ADDRESS);
  EXPECT_EQ(choose_panel_address({"prog", "word", "https://" + kHost + "/x"}), PANEL_ADDRESS);
}

TEST(StartLocation, HttpAddressesParseOthersArePlaceholder) {
  auto external = start_location(PANEL_ADDRESS);
  ASSERT_TRUE(external);
  ASSERT_TRUE(std::holds_alternative<webview::ExternalLocation>(*external));
  EXPECT_EQ(std::get<webview::ExternalLocation>(*external).url, PANEL_ADDRESS);

  // The prefix is compared as typed, so upper case, a leading space or a bare "ht" give index.html
  // rather than an error.
  for (std::string typed :
       {"HTTPS://" + kHost + "/", " https://" + kHost + "/", std::string("ht")}) {
    auto local = start_location(typed);
    ASSERT_TRUE(local) << typed;
    ASSERT_TRUE(std::holds_alternative<webview::LocalLocation>(*local)) << typed;
    EXPECT_EQ(std::get<webview::LocalLocation>(*local).path, "index.html");
  }

  // The prefix matches here, but the bracketed host is not closed, so parsing fails and an error
  // comes back.
  auto bad = start_location("http://[::1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid start address");
}

TEST(OwnPage, LabelSchemeAndHost) {
  // Label, scheme and host must all match. The label is case-sensitive; host case, port, path and
  // fragment do not matter.
  EXPECT_TRUE(is_own_page_address("main", PANEL_ADDRESS));
  EXPECT_TRUE(is_own_page_address("main", "https://" + upper(kHost) + ":444/other#x"));
  EXPECT_FALSE(is_own_page_address("main", "http://" + kHost + "/app/authenticator"));
  EXPECT_FALSE(is_own_page_address("main", "https://other.example/"));
  EXPECT_FALSE(is_own_page_address("private-1", PANEL_ADDRESS));
  EXPECT_FALSE(is_own_page_address("Main", PANEL_ADDRESS));
  EXPECT_FALSE(is_own_page_address("main", "kavio://localhost/index.html"));
  EXPECT_FALSE(is_own_page_address("main", "not a url"));
}

}  // namespace
}  // namespace kavio::shell
