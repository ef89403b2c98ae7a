// The URL parser on the shell's own addresses and on hostile input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/url.hpp"
#include "common/url_internal.hpp"

namespace {

using kavio::parse_url;

TEST(Url, PanelAddressParsesIntoItsParts) {
  const auto url = parse_url("https://panel.kavio.ir/app/authenticator?standalone=1&sv=1.1.1.20");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "panel.kavio.ir");
  EXPECT_FALSE(url->port);
  EXPECT_EQ(url->path, "/app/authenticator");
  EXPECT_EQ(url->query, "standalone=1&sv=1.1.1.20");
  EXPECT_FALSE(url->fragment);
  EXPECT_TRUE(url->special());
  EXPECT_EQ(url->origin(), "https://panel.kavio.ir");
  EXPECT_EQ(url->href(), "https://panel.kavio.ir/app/authenticator?standalone=1&sv=1.1.1.20");
}

TEST(Url, NormalisesWhatTheShellCompares) {
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"HTTPS://PANEL.Kavio.IR:443/App?x#y", "https://panel.kavio.ir/App?x#y"},
      {"https://panel.kavio.ir:8443/", "https://panel.kavio.ir:8443/"},
      {"https://panel.kavio.ir:00443", "https://panel.kavio.ir/"},
      {" \t https://panel.kavio.ir/a\nb \x01", "https://panel.kavio.ir/ab"},
      {"https:\\\\panel.kavio.ir\\a\\..\\b", "https://panel.kavio.ir/b"},
      {"https://user:p@ss@panel.kavio.ir/", "https://user:p%40ss@panel.kavio.ir/"},
      {"https://PANEL.kavio.ir./", "https://panel.kavio.ir./"},
      {"https://%70anel.kavio.ir/", "https://panel.kavio.ir/"},
      {"https://ｐａｎｅｌ.kavio.ir/", "https://panel.kavio.ir/"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
      {"https://☃.example/", "https://xn--n3h.example/"},
      {"https://ab--ç.example/", "https://xn--ab---3oa.example/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://[0:0:0:0:0:ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"file:///C|/x/../..", "file:///C:/"},
      {"mailto:Someone@Example.com ", "mailto:Someone@Example.com"},
      {"https://h/\xFF?\xC3\x28#\xE2\x82", "https://h/%EF%BF%BD?%EF%BF%BD(#%EF%BF%BD"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(Url, BadInputIsAFailureValue) {
  const std::string_view cases[] = {
      "",
      "   ",
      "https",
      "https:",
      "https://",
      "https://:443/",
      "https://user@/",
      "panel.kavio.ir/app",
      "http://a b/",
      "http://a<b/",
      "http://a%3Cb/",
      "http://a%00b/",
      "http://%zz.example/",
      "http://%C3.example/",
      "http://\xC3.example/",
      "http://\xFF\xFE/",
      "https://h:65536/",
      "https://h:99999999999999999999999999/",
      "https://h:12a/",
      "http://1.2.3.256/",
      "http://0x100000000/",
      "http://1.2.3.4.5/",
      "http://foo.09/",
      "http://[::1/",
      "http://[1::2::3]/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[::1.2.3.256]/",
      "http://[g::]/",
      "http://xn--/",
      "http://a.xn--ls8h-/",
      "http://\xE2\x80\x8D.example/",  // a lone zero-width joiner
      "sc://a b/",
      "sc://[/",
  };
  for (std::string_view input : cases) {
    EXPECT_FALSE(parse_url(input)) << input;
  }
}

TEST(Url, RelativeReferencesNeedABase) {
  const auto base = parse_url("https://panel.kavio.ir/app/authenticator?q#f");
  ASSERT_TRUE(base);
  EXPECT_FALSE(parse_url("../x"));
  EXPECT_EQ(parse_url("../x?y", &*base)->href(), "https://panel.kavio.ir/x?y");
  EXPECT_EQ(parse_url("#g", &*base)->href(), "https://panel.kavio.ir/app/authenticator?q#g");
  EXPECT_EQ(parse_url("//other/", &*base)->href(), "https://other/");
  const auto opaque = parse_url("mailto:x");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(parse_url("y", &*opaque));
  EXPECT_EQ(parse_url("#z", &*opaque)->href(), "mailto:x#z");
}

// The fast path for ASCII names must give what the full processing gives.
TEST(Url, AsciiFastPathAgreesWithFullProcessing) {
  const std::string long_label(80, 'a');
  const std::string cases[] = {"Panel.Kavio.IR",    "a_b.example", "x-y--z.com", "-lead.com",
                               "trail-.com",        "a..b",        "a.",         "*.!$&'()+,;=~",
                               long_label + ".com", "XN-.com",     "x.n--a",     "ab--cd"};
  for (const std::string& domain : cases) {
    const auto fast = kavio::url_detail::domain_to_ascii(domain);
    const auto full = kavio::url_detail::uts46_to_ascii(domain);
    ASSERT_TRUE(fast) << domain;
    ASSERT_TRUE(full) << domain;
    EXPECT_EQ(*fast, *full) << domain;
  }
}

// Random bytes and mutations of real addresses: parsing never crashes, and
// what parses serialises to a text that parses back to itself.
TEST(Url, HrefOfAnyParsedInputParsesToItself) {
  std::mt19937 rng(20240611);
  const std::string seeds[] = {"https://panel.kavio.ir/app/authenticator?standalone=1&sv=1",
                               "file:///C:/a/../b",
                               "sc://h:1/p?q#f",
                               "http://[::1]:80/",
                               "http://0x7f.1/%2e%2E/",
                               "web+x:/.//p",
                               "a:b c?d#e"};
  const char alphabet[] = "/\\.:@?#%[]2eE0x1|C \t\x7f\xc3\xa9\xff-*";
  for (int i = 0; i < 20000; ++i) {
    std::string input = seeds[rng() % std::size(seeds)];
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
      const char ch = (rng() % 4 == 0) ? static_cast<char>(rng() % 256)
                                       : alphabet[rng() % (sizeof alphabet - 1)];
      if (rng() % 3 == 0 && at < input.size()) {
        input.erase(at, 1);
      } else {
        input.insert(at, 1, ch);
      }
    }
    const auto url = parse_url(input);
    if (!url) continue;
    const std::string href = url->href();
    const auto again = parse_url(href);
    ASSERT_TRUE(again) << "input " << input << " href " << href;
    EXPECT_EQ(again->href(), href) << "input " << input;
  }
}

}  // namespace
