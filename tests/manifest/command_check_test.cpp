#include <gtest/gtest.h>

#include <string>

#include "common/build_config.hpp"
#include "manifest/shell_manifest.hpp"
#include "webview/command_check.hpp"

namespace kavio::webview {
namespace {

using manifest::CommandGrantTable;

const CommandGrantTable& grants() {
  static const manifest::ShellManifest m =
      manifest::build_app_manifest(manifest::make_embedded_pages());
  return m.grants;
}

std::string host(std::string_view h) {
  return std::string(h);
}
const std::string kPanel = host(build::kPanelHost);
const std::string kSecond = host(build::kSecondHost);
const std::string kMaker = host(build::kMakerDomain);

CallOrigin url(const std::string& text) {
  auto u = parse_url(text);
  EXPECT_TRUE(u.has_value()) << text;
  return u ? CallOrigin{*u} : CallOrigin{LocalOrigin{}};
}

bool allowed(std::string_view key, const CallOrigin& origin, std::string_view window = "main") {
  bool verdict = command_allowed(grants(), key, origin, window, window);
  // The overloads for a bare local origin or URL give the same verdict.
  bool direct = std::holds_alternative<Url>(origin)
                    ? command_allowed(grants(), key, std::get<Url>(origin), window, window)
                    : command_allowed(grants(), key, LocalOrigin{}, window, window);
  EXPECT_EQ(verdict, direct) << key;
  return verdict;
}

TEST(CommandCheck, WindowLabels) {
  struct Case {
    const char* label;
    bool pass;
  };
  const Case cases[] = {
      {"main", true},
      {"kavio-battle-", true},
      {"kavio-battle-7", true},
      {"private-", true},
      {"private-a-b", true},
      {"kavio-battle", false},
      {"Main", false},
      {"main2", false},
      {"main ", false},
      {"kavio-game", false},
      {"", false},
      {"xmain", false},
      {"Private-x", false},
      {"kavio-battle_1", false},
  };
  const CallOrigin panel = url("https://" + kPanel + "/app/authenticator?standalone=1");
  for (const Case& c : cases) {
    for (const char* key : {"kavio_gate_open", "tts_available", "plugin:event|listen",
                            "plugin:path|join", "plugin:window|is_visible"}) {
      EXPECT_EQ(allowed(key, panel, c.label), c.pass) << c.label << " " << key;
      EXPECT_EQ(allowed(key, CallOrigin{LocalOrigin{}}, c.label), c.pass) << c.label << " " << key;
    }
  }
}

TEST(CommandCheck, Origins) {
  struct Case {
    std::string address;
    bool pass;
  };
  const Case cases[] = {
      {"https://" + kPanel + "/", true},
      {"https://" + kPanel, true},
      {"https://" + kPanel + ":443/x", true},  // the default port is dropped by parsing
      {"https://" + kPanel + "/deep/path?q=1&r=2#frag", true},
      {"https://" + kSecond + "/anything#x", true},
      {"https://a." + kMaker + "/", true},
      {"https://a.b.c." + kMaker + "/?x", true},
      {"https://" + kMaker + "/", false},  // the bare domain
      {"http://" + kPanel + "/", false},
      {"http://" + kSecond + "/", false},
      {"http://a." + kMaker + "/", false},
      {"https://" + kPanel + ":8443/", false},
      {"https://" + kSecond + ":444/", false},
      {"https://a." + kMaker + ":80/", false},
      {"wss://" + kPanel + "/", false},
      {"https://" + kPanel + ".example.com/", false},
      {"https://evil" + kMaker + "/", false},
      {"https://example.com/" + kPanel, false},
      {"https://127.0.0.1/", false},
      {"file:///index.html", false},
      {"about:blank", false},
  };
  for (const Case& c : cases) {
    for (const char* key :
         {"kavio_window_ctl", "plugin:event|listen", "plugin:webview|webview_size"}) {
      EXPECT_EQ(allowed(key, url(c.address)), c.pass) << c.address << " " << key;
      EXPECT_EQ(allowed(key, url(c.address), "kavio-battle-1"), c.pass) << c.address << " " << key;
      EXPECT_FALSE(allowed(key, url(c.address), "kavio-game")) << c.address << " " << key;
    }
  }
}

TEST(CommandCheck, Keys) {
  struct Case {
    const char* key;
    bool pass;
  };
  const Case cases[] = {
      {"kavio_gate_open", true},
      {"kavio_window_ctl", true},
      {"meko_devtools", true},
      {"meko_private_window", true},
      {"meko_set_options", true},
      {"tts_stop", true},
      {"plugin:app|version", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|title", true},
      {"plugin:window|theme", true},
      {"plugin:webview|internal_toggle_devtools", true},
      {"plugin:tray|new", true},
      {"plugin:menu|set_as_help_menu_for_nsapp", true},
      {"plugin:image|new", true},
      {"KAVIO_GATE_OPEN", false},
      {"Kavio_gate_open", false},
      {"kavio-gate-open", false},
      {"kavio_gate_open ", false},
      {"allow-kavio-gate-open", false},
      {"meko-devtools", false},
      {"plugin:window|is-visible", false},
      {"plugin:window|Is_visible", false},
      {"plugin:Window|is_visible", false},
      {"plugin:window|toggle_maximize", false},
      {"plugin:window|set_title", false},
      {"plugin:window|set_theme", false},
      {"plugin:window|maximize", false},
      {"plugin:app|app_hide", false},
      {"plugin:app|set_dock_visibility", false},
      {"plugin:webview|clear_all_browsing_data", false},
      {"plugin:webview|create_webview_window", false},
      {"plugin:menu|new ", false},
      {"plugin:|", false},
      {"", false},
      {"nope", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allowed(c.key, url("https://" + kPanel + "/")), c.pass) << c.key;
    EXPECT_EQ(allowed(c.key, CallOrigin{LocalOrigin{}}), c.pass) << c.key;
    EXPECT_EQ(allowed(c.key, url("https://x.y." + kMaker + "/"), "private-z"), c.pass) << c.key;
  }
}

TEST(CommandCheck, RefusalText) {
  EXPECT_EQ(acl_refusal("plugin:app|app_hide"), "Command plugin:app|app_hide not allowed by ACL");
  EXPECT_EQ(acl_refusal(""), "Command  not allowed by ACL");
}

TEST(LabelGlob, Matching) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},     {"main", "main2", false},
      {"main", "mai", false},     {"*", "", true},
      {"*", "anything", true},    {"", "", true},
      {"", "a", false},           {"a*", "a", true},
      {"a*", "ba", false},        {"*a", "ba", true},
      {"*a", "ab", false},        {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYc", true},
      {"a*b*c", "acb", false},    {"**", "x", true},
      {"a?c", "abc", false},      {"a?c", "a?c", true},
      {"k-*-x", "k--x", true},    {"k-*-x", "k-x", false},
      {"M*", "main", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label_matches(c.pattern, c.label), c.match) << c.pattern << " / " << c.label;
  }
}

TEST(CommandCheck, WebviewPatternsAndDeniedTable) {
  // A small table of its own: grants by webview label, and a denial that wins.
  const CommandGrantTable full = grants();
  CommandGrantTable table;
  manifest::CommandGrant by_webview{manifest::LocalContext{}, {}, {"side-*"}};
  table.allowed["a"] = {by_webview};
  table.allowed["b"] = {by_webview};
  table.denied["b"] = {manifest::CommandGrant{manifest::LocalContext{}, {"nobody"}, {}}};
  table.allowed["c"] = full.allowed.at("tts_stop");
  table.denied["c"] = {full.allowed.at("tts_stop")[1]};  // denied on the panel host only

  const CallOrigin local{LocalOrigin{}};
  EXPECT_TRUE(command_allowed(table, "a", local, "main", "side-1"));
  EXPECT_FALSE(command_allowed(table, "a", local, "side-1", "main"));
  EXPECT_FALSE(command_allowed(table, "b", local, "main", "side-1"));
  EXPECT_FALSE(command_allowed(table, "c", url("https://" + kPanel + "/"), "main", "main"));
  EXPECT_TRUE(command_allowed(table, "c", url("https://" + kSecond + "/"), "main", "main"));
  EXPECT_TRUE(command_allowed(table, "c", local, "main", "main"));
}

TEST(CommandCheck, LocalAndRemoteNeverCross) {
  const auto& list = grants().allowed.at("kavio_gate_open");
  const CallOrigin local{LocalOrigin{}};
  EXPECT_TRUE(context_matches(list[0].context, local));
  EXPECT_FALSE(context_matches(list[0].context, url("https://" + kPanel + "/")));
  for (std::size_t i = 1; i < list.size(); ++i)
    EXPECT_FALSE(context_matches(list[i].context, local));
  EXPECT_TRUE(context_matches(list[1].context, url("https://" + kPanel + "/")));
  EXPECT_FALSE(context_matches(list[1].context, url("https://" + kSecond + "/")));
  EXPECT_TRUE(context_matches(list[2].context, url("https://" + kSecond + "/")));
  EXPECT_TRUE(context_matches(list[3].context, url("https://" + kPanel + "/")));
}

}  // namespace
}  // namespace kavio::webview
