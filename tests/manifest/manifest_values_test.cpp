#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "manifest/shell_manifest.hpp"

namespace kavio::manifest {
namespace {

const ShellManifest& manifest() {
  static const ShellManifest m = build_app_manifest(make_embedded_pages());
  return m;
}

std::size_t utf8_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(ManifestValues, Identity) {
  const ShellConfig& c = manifest().config;
  EXPECT_EQ(c.product_name, "Kavio-authenticator");
  EXPECT_EQ(c.version, "1.1.1");
  EXPECT_EQ(c.identifier, "io.kavio.desktop.authenticator");
  EXPECT_FALSE(c.publisher.has_value());
  EXPECT_EQ(c.frontend_dist, "../dist-stub");
  EXPECT_EQ(c.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.png", "icons/icon.ico"}));

  const ProductInfo& p = manifest().product;
  EXPECT_EQ(p.name, c.product_name);
  EXPECT_EQ(p.version, (SemVer{1, 1, 1, "", ""}));
  EXPECT_EQ(p.authors, "Kavio");
  EXPECT_EQ(p.package_name, "kavio_authenticator");
  EXPECT_EQ(p.description, "Kavio desktop standalone \xE2\x80\x94 authenticator");
  EXPECT_EQ(p.description.size(), 42u);
  EXPECT_EQ(utf8_chars(p.description), 40u);
}

TEST(ManifestValues, SwitchesAndEmptyEntries) {
  const ShellConfig& c = manifest().config;
  EXPECT_TRUE(c.global_api_script);
  EXPECT_TRUE(c.windows.empty());
  EXPECT_FALSE(c.content_security_policy.has_value());
  EXPECT_FALSE(c.dev_content_security_policy.has_value());
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_FALSE(c.asset_protocol);
  EXPECT_TRUE(c.asset_protocol_scope.empty());
  EXPECT_TRUE(c.plugin_settings.empty());
  EXPECT_EQ(c.packaging.rpm_release, "1");
  EXPECT_EQ(c.packaging.macos_minimum, "10.13");
  EXPECT_EQ(c.packaging.ios_minimum, "14.0");
  EXPECT_EQ(c.packaging.android_min_sdk, 24);
  EXPECT_FALSE(manifest().app_icon.has_value());
}

TEST(ManifestValues, BootLanguageKeyPartsFromConfig) {
  // With no publisher the manufacturer is the identifier's second part.
  const std::string& id = manifest().config.identifier;
  auto first = id.find('.');
  auto second = id.find('.', first + 1);
  EXPECT_EQ(id.substr(first + 1, second - first - 1), "kavio");
}

TEST(SemVerParse, Accepts) {
  struct Case {
    const char* text;
    SemVer want;
  };
  const Case cases[] = {
      {"1.1.1", {1, 1, 1, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.2.3-rc.1", {1, 2, 3, "rc.1", ""}},
      {"1.2.3+build.5", {1, 2, 3, "", "build.5"}},
      {"1.2.3-alpha-2.0+001.sha-9", {1, 2, 3, "alpha-2.0", "001.sha-9"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.want) << c.text;
  }
}

TEST(SemVerParse, Refuses) {
  for (const char* text : {"", "1", "1.1", "1.1.1.1", "1..1", "01.1.1", "1.1.01", "a.1.1", "1.1.1-",
                           "1.1.1+", "1.1.1-rc..1", "1.1.1-01", "1.1.1+a+b", "1.1.1-r_c", " 1.1.1",
                           "1.1.1 ", "-1.1.1", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
  }
}

TEST(EmbeddedPagesStore, OnePageByExactPath) {
  const EmbeddedPages& store = manifest().pages;
  ASSERT_EQ(store.pages.size(), 1u);
  auto page = find_page(store, "/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page, PLACEHOLDER_PAGE);
  for (const char* miss : {"/index.htm", "/", "index.html", "", "/INDEX.html", "/index.html/",
                           "//index.html", "/index.html?x=1"}) {
    EXPECT_FALSE(find_page(store, miss).has_value()) << miss;
  }
  EXPECT_TRUE(store.csp_hashes_all.empty());
  EXPECT_TRUE(store.csp_hashes_per_page.empty());
}

TEST(EmbeddedPagesStore, PlaceholderShape) {
  std::string_view page = PLACEHOLDER_PAGE;
  EXPECT_TRUE(page.starts_with("<!doctype html>\n"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < page.size();) {
    auto end = page.find('\n', start);
    ASSERT_NE(end, std::string_view::npos) << "every line ends with a line feed";
    lines.push_back(page.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "<!doctype html>");
  EXPECT_TRUE(lines[1].starts_with("<!--"));
  EXPECT_TRUE(lines[8].ends_with("-->"));
  EXPECT_EQ(lines[9], "<html><body></body></html>");
  for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(lines[i].find("-->"), std::string_view::npos);
  for (const char* absent : {"<script", "<style", "<SCRIPT"}) {
    EXPECT_EQ(page.find(absent), std::string_view::npos) << absent;
  }
}

TEST(WindowIconImage, SixteenSquareRgba) {
  const WindowIcon& icon = manifest().window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
  // Transparent corners, an opaque centre: a tile, not a blank square.
  EXPECT_EQ(icon.rgba[3], 0);
  EXPECT_EQ(icon.rgba[(8 * 16 + 8) * 4 + 3], 0xff);
  EXPECT_EQ(icon.rgba, default_window_icon().rgba);
}

TEST(PageApiScripts, OneEntry) {
  ASSERT_EQ(manifest().page_api_scripts.size(), 1u);
  std::ifstream in(KAVIO_SOURCE_DIR "/src/manifest/page-api.js", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(manifest().page_api_scripts[0], file);
}

}  // namespace
}  // namespace kavio::manifest
