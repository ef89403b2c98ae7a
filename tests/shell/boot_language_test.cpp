#include "shell/boot_language.hpp"

#include <gtest/gtest.h>

#include <map>

#include "manifest/shell_manifest.hpp"

namespace kavio::shell {
namespace {

TEST(BootLanguage, ParsesTheLastPieceOfRegOutput) {
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"\r\nHKEY_CURRENT_USER\\Software\\kavio\\Kavio-authenticator\r\n"
       "    Installer Language    REG_SZ    1065\r\n\r\n",
       1065},
      {"1033", 1033},
      {"+1065\n", 1065},
      {"-1065", std::nullopt},
      {"1065a", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {" \t\r\n", std::nullopt},
      {"value\xc2\xa0"
       "1025",
       1025},                       // U+00A0 is Unicode white space
      {"1065\v", 1065},             // so are U+000B
      {"1065\xc2\x85", 1065},       // and U+0085
      {"\xff\xfe 1031", 1031},      // invalid UTF-8 is replaced, not fatal
      {"1065 \xff", std::nullopt},  // last piece is U+FFFD
  };
  for (const auto& [output, expected] : cases) {
    EXPECT_EQ(parse_installer_language_output(output), expected) << output;
  }
}

TEST(BootLanguage, MapsPrimaryLanguage) {
  EXPECT_EQ(boot_language_for(1065), "fa");
  EXPECT_EQ(boot_language_for(1033), "en");
  EXPECT_EQ(boot_language_for(1025), "ar");
  EXPECT_EQ(boot_language_for(1031), "");
}

std::map<std::string, std::optional<std::uint32_t>> g_registry;
std::vector<std::string> g_queries;

std::optional<std::uint32_t> fake_query(const std::string& key) {
  g_queries.push_back(key);
  auto it = g_registry.find(key);
  return it == g_registry.end() ? std::nullopt : it->second;
}

TEST(BootLanguage, CandidatesInOrder) {
  manifest::ShellConfig config;
  config.product_name = "Kavio-authenticator";
  config.identifier = "io.kavio.desktop.authenticator";

  g_registry = {{"HKCU\\Software\\kavio\\Kavio-authenticator", 1065}};
  g_queries.clear();
  EXPECT_EQ(choose_boot_language(config, &fake_query), "fa");
  EXPECT_EQ(g_queries, std::vector<std::string>{"HKCU\\Software\\kavio\\Kavio-authenticator"});

  // A publisher without a value falls through to the identifier's piece.
  config.publisher = "Kavio Ltd";
  g_queries.clear();
  EXPECT_EQ(choose_boot_language(config, &fake_query), "fa");
  EXPECT_EQ(g_queries.size(), 2u);

  // A number that maps to no language stops the search.
  g_registry = {{"HKCU\\Software\\Kavio Ltd\\Kavio-authenticator", 1031},
                {"HKCU\\Software\\kavio\\Kavio-authenticator", 1065}};
  g_queries.clear();
  EXPECT_EQ(choose_boot_language(config, &fake_query), "");
  EXPECT_EQ(g_queries.size(), 1u);

  // No "." in the identifier and no publisher: no query at all.
  config.publisher.reset();
  config.identifier = "standalone";
  g_queries.clear();
  EXPECT_EQ(choose_boot_language(config, &fake_query), "");
  EXPECT_TRUE(g_queries.empty());

  // An identifier "a." gives an empty candidate.
  config.identifier = "a.";
  EXPECT_EQ(boot_language_candidates(config), std::vector<std::string>{""});
}

}  // namespace
}  // namespace kavio::shell
