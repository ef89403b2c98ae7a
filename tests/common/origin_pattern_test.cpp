// Remote-origin patterns: the two built-in shapes and exact matching.
#include <gtest/gtest.h>

#include "common/origin_pattern.hpp"

namespace {

using kavio::compile_origin_pattern;
using kavio::origin_pattern_matches;

TEST(OriginPattern, CompilesTheTwoBuiltInShapes) {
  const auto exact = compile_origin_pattern("https://panel.kavio.ir");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->host, "panel.kavio.ir");
  EXPECT_FALSE(exact->any_subdomain);
  const auto any = compile_origin_pattern("https://*.kavio.ir");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->host, "kavio.ir");
  EXPECT_TRUE(any->any_subdomain);
}

TEST(OriginPattern, RejectsEveryOtherShape) {
  const char* cases[] = {"",
                         "https://",
                         "https://*.",
                         "https://*",
                         "http://kavio.ir",
                         "HTTPS://kavio.ir",
                         "wss://kavio.ir",
                         "https://Kavio.ir",
                         "https://kavio.ir/",
                         "https://kavio.ir/*",
                         "https://kavio.ir:443",
                         "https://kavio.ir?x",
                         "https://kavio.ir#x",
                         "https://user@kavio.ir",
                         "https://a.*.kavio.ir",
                         "https://*.*.kavio.ir",
                         "https://kavio..ir",
                         "https://.kavio.ir",
                         "https://kavio.ir.",
                         "https://xn--.ir",
                         "https://ka vio.ir",
                         "https://bücher.ir"};
  for (const char* text : cases) {
    const auto pattern = compile_origin_pattern(text);
    EXPECT_FALSE(pattern) << text;
    if (!pattern) {
      EXPECT_NE(pattern.error().find(text), std::string::npos);
    }
  }
}

TEST(OriginPattern, MatchesHttpsOnTheDefaultPortWithAnyPath) {
  const auto exact = *compile_origin_pattern("https://panel.kavio.ir");
  const auto any = *compile_origin_pattern("https://*.kavio.ir");
  struct Case {
    const char* url;
    bool exact;
    bool any;
  };
  const Case cases[] = {
      {"https://panel.kavio.ir", true, true},
      {"https://PANEL.kavio.ir:443/app/x?y=1#z", true, true},
      {"https://user:pw@panel.kavio.ir/", true, true},
      {"https://app.kavio.ir/", false, true},
      {"https://a.b.kavio.ir/", false, true},
      {"https://kavio.ir/", false, false},
      {"https://.kavio.ir/", false, false},
      {"https://evilkavio.ir/", false, false},
      {"https://panel.kavio.ir.evil.com/", false, false},
      {"https://panel.kavio.ir./", false, false},
      {"http://panel.kavio.ir/", false, false},
      {"wss://panel.kavio.ir/", false, false},
      {"https://panel.kavio.ir:8443/", false, false},
      {"https://panel.kavio.ir:80/", false, false},
      {"blob:https://panel.kavio.ir/uuid", false, false},
  };
  for (const auto& c : cases) {
    const auto url = kavio::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(origin_pattern_matches(exact, *url), c.exact) << c.url;
    EXPECT_EQ(origin_pattern_matches(any, *url), c.any) << c.url;
  }
}

}  // namespace
