/*
 * Checks the permission catalogs and the grant table that the built manifest carries, then the
 * resolver that turns a capability into such a table. Most tests read one shared manifest through
 * small lookup helpers, while the resolution tests build their own catalogs and alter a copy of
 * the panel's capability. The counts depend on each other: a command has one allow and one deny
 * permission, a default set picks some of the allows, and those picks become the "plugin:" keys of
 * the grant table. A new command or default member therefore changes numbers in several tests at
 * once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/build_config.hpp"
#include "manifest/shell_manifest.hpp"

namespace kavio::manifest {
namespace {

using ::testing::ElementsAre;

// Built on first use and kept for the whole run, so references handed out by the helpers below
// stay valid across tests.
const ShellManifest& manifest() {
  static const ShellManifest m = build_app_manifest(make_embedded_pages());
  return m;
}

// Keeps the container's iteration order, which is what the order tests compare.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  return keys;
}

// Returns copies in table order. An empty prefix matches every key, which one test below uses to
// fetch the whole table.
std::vector<std::string> keys_with_prefix(std::string_view prefix) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : manifest().grants.allowed) {
    if (k.starts_with(prefix)) keys.push_back(k);
  }
  return keys;
}

// The key must exist: the result of find is dereferenced directly. Tests pass only keys that the
// order test below lists.
const PermissionCatalog& catalog(std::string_view key) {
  return manifest().catalogs.find(key)->second;
}

// The order is by bytes: an underscore sorts before "c", and "core" before the longer names it
// begins. ElementsAre checks the count along with the order.
TEST(Catalogs, ElevenInKeyOrder) {
  EXPECT_THAT(
      keys_of(manifest().catalogs),
      ElementsAre("__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                  "core:path", "core:resources", "core:tray", "core:webview", "core:window"));
  // Each catalog repeats its map key, and the two must agree.
  for (const auto& [key, cat] : manifest().catalogs) EXPECT_EQ(cat.key, key);
}

TEST(Catalogs, CountsPerGroup) {
  struct Row {
    const char* key;
    std::size_t permissions, defaults;
  };
  // The permission count is twice the number of commands. For example, core:window has 156
  // permissions for 78 commands, of which 28 are allowed by default, while core:menu allows all 22
  // of its commands.
  for (Row r :
       {Row{"core:app", 30, 8}, Row{"core:event", 8, 4}, Row{"core:image", 10, 5},
        Row{"core:menu", 44, 22}, Row{"core:path", 16, 8}, Row{"core:resources", 2, 1},
        Row{"core:tray", 24, 12}, Row{"core:webview", 36, 4}, Row{"core:window", 156, 28}}) {
    const PermissionCatalog& c = catalog(r.key);
    EXPECT_EQ(c.permissions.size(), r.permissions) << r.key;
    // Must stop the test on failure, because the next lines dereference the optional.
    ASSERT_TRUE(c.default_set.has_value()) << r.key;
    EXPECT_EQ(c.default_set->identifier, "default");
    EXPECT_EQ(c.default_set->description, "");
    EXPECT_EQ(c.default_set->members.size(), r.defaults) << r.key;
  }
  // 20 commands of the app's own, allowed and denied. This catalog has no default set, so its
  // permissions have to be named one by one.
  EXPECT_EQ(catalog("__app-acl__").permissions.size(), 40u);
  EXPECT_FALSE(catalog("__app-acl__").default_set.has_value());
  // The opposite shape: "core" has no permissions of its own, only a default set that refers to
  // other catalogs.
  EXPECT_TRUE(catalog("core").permissions.empty());
}

// Rebuilds each identifier from its single command, so a permission can't be filed under a name
// that belongs to another command.
TEST(Catalogs, EveryPermissionAllowsOrDeniesOneCommand) {
  for (const auto& [key, cat] : manifest().catalogs) {
    std::size_t allows = 0;
    for (const auto& [id, perm] : cat.permissions) {
      EXPECT_EQ(perm.identifier, id);
      if (id.starts_with("allow-")) {
        ++allows;
        // Guards the index below, which would be out of range on an empty list.
        ASSERT_EQ(perm.commands_allowed.size(), 1u) << id;
        EXPECT_TRUE(perm.commands_denied.empty()) << id;
        EXPECT_EQ(allow_permission(perm.commands_allowed[0]), id);
      } else {
        ASSERT_TRUE(id.starts_with("deny-")) << id;
        EXPECT_TRUE(perm.commands_allowed.empty()) << id;
        ASSERT_EQ(perm.commands_denied.size(), 1u) << id;
        EXPECT_EQ(deny_permission(perm.commands_denied[0]), id);
      }
    }
    // Half of the permissions must be allows. An empty catalog passes as 0 * 2 == 0.
    EXPECT_EQ(allows * 2, cat.permissions.size()) << key;
    // Every "allow-" sorts before every "deny-".
    if (!cat.permissions.empty()) {
      // Steps past as many entries as there are allows. If each entry before that point is an
      // allow, the denies all come after.
      auto it = cat.permissions.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(allows));
      for (auto a = cat.permissions.begin(); a != it; ++a)
        EXPECT_TRUE(a->first.starts_with("allow-"));
    }
  }
}

TEST(Catalogs, DefaultSetOrders) {
  // Default sets keep a listed order, not a sorted one: here path comes first, though app sorts
  // before it.
  EXPECT_THAT(catalog("core").default_set->members,
              ElementsAre("core:path:default", "core:event:default", "core:window:default",
                          "core:webview:default", "core:app:default", "core:image:default",
                          "core:resources:default", "core:menu:default", "core:tray:default"));
  const auto& app = catalog("core:app").default_set->members;
  EXPECT_EQ(app.front(), "allow-version");
  // The command's name comes from a constant, so the expected permission is derived from it
  // instead of being spelled out.
  EXPECT_EQ(app[2], allow_permission(kFrameworkVersionCommand));
  EXPECT_EQ(app.back(), "allow-supports-multiple-windows");
  const auto& menu = catalog("core:menu").default_set->members;
  EXPECT_THAT(std::vector(menu.begin(), menu.begin() + 2),
              ElementsAre("allow-new", "allow-append"));
  EXPECT_EQ(menu.back(), "allow-set-icon");
  EXPECT_EQ(catalog("core:path").default_set->members.front(), "allow-resolve-directory");
  EXPECT_EQ(catalog("core:path").default_set->members.back(), "allow-is-absolute");
  EXPECT_EQ(catalog("core:tray").default_set->members.front(), "allow-new");
  EXPECT_EQ(catalog("core:tray").default_set->members.back(), "allow-set-show-menu-on-left-click");
  EXPECT_THAT(catalog("core:webview").default_set->members,
              ElementsAre("allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                          "allow-internal-toggle-devtools"));
  const auto& window = catalog("core:window").default_set->members;
  EXPECT_THAT(std::vector(window.begin(), window.begin() + 2),
              ElementsAre("allow-get-all-windows", "allow-scale-factor"));
  EXPECT_THAT(std::vector(window.end() - 2, window.end()),
              ElementsAre("allow-scene-identifier", "allow-internal-toggle-maximize"));
  // The default window permissions read state but contain no setter.
  for (const auto& m : window) EXPECT_FALSE(m.starts_with("allow-set-")) << m;
  EXPECT_THAT(catalog("core:resources").default_set->members, ElementsAre("allow-close"));
  EXPECT_THAT(keys_of(catalog("core:resources").permissions),
              ElementsAre("allow-close", "deny-close"));
  // Every default member names a permission of its own catalog.
  for (const auto& [key, cat] : manifest().catalogs) {
    // The members of "core" are full references such as "core:path:default", which name sets in
    // other catalogs, so the lookup below doesn't apply to them.
    if (!cat.default_set || key == "core") continue;
    for (const auto& m : cat.default_set->members)
      EXPECT_TRUE(cat.permissions.contains(m)) << key << " " << m;
  }
}

// 78 allows fill indexes 0 to 77 and their denies 78 to 155, so a deny sits 78 places after its
// allow: 0 and 78 are the same command.
TEST(Catalogs, WindowPermissionOrder) {
  const auto perms = keys_of(catalog("core:window").permissions);
  ASSERT_EQ(perms.size(), 156u);
  EXPECT_EQ(perms[0], "allow-activity-name");
  EXPECT_EQ(perms[77], "allow-unminimize");
  EXPECT_EQ(perms[78], "deny-activity-name");
  EXPECT_EQ(perms[155], "deny-unminimize");
  EXPECT_TRUE(catalog("core:window").permissions.contains("allow-set-visible-on-all-workspaces"));
  EXPECT_TRUE(catalog("core:menu").permissions.contains("deny-set-as-windows-menu-for-nsapp"));
}

// 20 allows, then 20 denies in the same command order. Index 13 is the last "kavio" name, 14 the
// first "meko" one and 19 the last allow.
TEST(Catalogs, OwnCatalogOrder) {
  const auto perms = keys_of(catalog("__app-acl__").permissions);
  ASSERT_EQ(perms.size(), 40u);
  EXPECT_EQ(perms[0], "allow-kavio-app-ready");
  EXPECT_EQ(perms[13], "allow-kavio-window-ctl");
  EXPECT_EQ(perms[14], "allow-meko-devtools");
  EXPECT_EQ(perms[19], "allow-tts-stop");
  EXPECT_EQ(perms[20], "deny-kavio-app-ready");
  EXPECT_EQ(perms[39], "deny-tts-stop");
  // Identifiers use hyphens where the command itself has underscores.
  EXPECT_THAT(
      catalog("__app-acl__").permissions.at("deny-kavio-signin-forget-here").commands_denied,
      ElementsAre("kavio_signin_forget_here"));
}

TEST(GrantTable, KeyCountsAndOrder) {
  const auto keys = keys_of(manifest().grants.allowed);
  // 14 "kavio_" keys, 3 "meko_", 92 "plugin:" and 3 "tts_" make 112. The fixed indexes below rest
  // on this, so a wrong size ends the test here.
  ASSERT_EQ(keys.size(), 112u);
  for (std::size_t i = 0; i < 14; ++i) EXPECT_TRUE(keys[i].starts_with("kavio_")) << keys[i];
  for (std::size_t i = 14; i < 17; ++i) EXPECT_TRUE(keys[i].starts_with("meko_")) << keys[i];
  for (std::size_t i = 17; i < 109; ++i) EXPECT_TRUE(keys[i].starts_with("plugin:")) << keys[i];
  EXPECT_THAT(std::vector(keys.end() - 3, keys.end()),
              ElementsAre("tts_available", "tts_speak", "tts_stop"));
  EXPECT_EQ(keys[108], "plugin:window|title");
  EXPECT_TRUE(manifest().grants.denied.empty());

  struct Group {
    const char* prefix;
    std::size_t count;
  };
  // These counts equal the default set sizes tested above and add up to 92, the keys at indexes 17
  // to 108. The closing bar in each prefix keeps a group from matching a longer group name.
  for (Group g :
       {Group{"plugin:app|", 8}, Group{"plugin:event|", 4}, Group{"plugin:image|", 5},
        Group{"plugin:menu|", 22}, Group{"plugin:path|", 8}, Group{"plugin:resources|", 1},
        Group{"plugin:tray|", 12}, Group{"plugin:webview|", 4}, Group{"plugin:window|", 28}}) {
    EXPECT_EQ(keys_with_prefix(g.prefix).size(), g.count) << g.prefix;
  }
}

// Keys come out sorted by command, unlike the listed order of the default sets they stem from.
TEST(GrantTable, GroupKeysExactly) {
  EXPECT_THAT(
      keys_with_prefix("plugin:app|"),
      ElementsAre("plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
                  "plugin:app|register_listener", "plugin:app|remove_listener",
                  "plugin:app|supports_multiple_windows",
                  "plugin:app|" + std::string(kFrameworkVersionCommand), "plugin:app|version"));
  EXPECT_THAT(keys_with_prefix("plugin:event|"),
              ElementsAre("plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
                          "plugin:event|unlisten"));
  EXPECT_THAT(keys_with_prefix("plugin:image|"),
              ElementsAre("plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new",
                          "plugin:image|rgba", "plugin:image|size"));
  EXPECT_THAT(keys_with_prefix("plugin:path|"),
              ElementsAre("plugin:path|basename", "plugin:path|dirname", "plugin:path|extname",
                          "plugin:path|is_absolute", "plugin:path|join", "plugin:path|normalize",
                          "plugin:path|resolve", "plugin:path|resolve_directory"));
  EXPECT_THAT(
      keys_with_prefix("plugin:webview|"),
      ElementsAre("plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
                  "plugin:webview|webview_position", "plugin:webview|webview_size"));
  const auto menu = keys_with_prefix("plugin:menu|");
  EXPECT_EQ(menu.front(), "plugin:menu|append");
  EXPECT_EQ(menu.back(), "plugin:menu|text");
  const auto tray = keys_with_prefix("plugin:tray|");
  EXPECT_EQ(tray.front(), "plugin:tray|get_by_id");
  EXPECT_EQ(tray.back(), "plugin:tray|set_visible");
  const auto window = keys_with_prefix("plugin:window|");
  EXPECT_EQ(window.front(), "plugin:window|activity_name");
  // Gives a key's position in the window group, or the group's size when it is absent.
  auto at = [&](std::string_view k) {
    return std::find(window.begin(), window.end(), k) - window.begin();
  };
  EXPECT_LT(at("plugin:window|inner_size"), at("plugin:window|internal_toggle_maximize"));
  EXPECT_LT(at("plugin:window|internal_toggle_maximize"), at("plugin:window|is_always_on_top"));
  EXPECT_LT(at("plugin:window|scale_factor"), at("plugin:window|scene_identifier"));
  EXPECT_EQ(window.back(), "plugin:window|title");

  const auto all = keys_with_prefix("");
  const std::set<std::string> keys(all.begin(), all.end());
  // Commands that no default set allows. Being absent from the table is what leaves them
  // ungranted, as the denied table is empty.
  for (const char* absent :
       {"plugin:app|app_hide", "plugin:app|set_dock_visibility", "plugin:webview|print",
        "plugin:webview|clear_all_browsing_data", "plugin:webview|create_webview_window",
        "plugin:window|toggle_maximize", "plugin:window|set_title", "plugin:window|create",
        "plugin:window|close", "plugin:window|start_dragging", "plugin:window|maximize"}) {
    EXPECT_FALSE(keys.contains(absent)) << absent;
  }
}

TEST(GrantTable, GrantsMatchTheDefaultSets) {
  // The keys of each group are exactly the commands its default set allows.
  for (const auto& [key, cat] : manifest().catalogs) {
    // The colon leaves out "core" itself, and its five characters are what substr(5) removes below
    // to get the group name.
    if (!key.starts_with("core:")) continue;
    std::set<std::string> from_set;
    for (const auto& m : cat.default_set->members) {
      // For example, "allow-is-absolute" in "core:path" leads to the command "is_absolute" and so
      // to the key "plugin:path|is_absolute". A member without a permission makes at() throw,
      // which fails the test.
      from_set.insert("plugin:" + key.substr(5) + "|" + cat.permissions.at(m).commands_allowed[0]);
    }
    const auto granted = keys_with_prefix("plugin:" + key.substr(5) + "|");
    // Compared as sets because the default set and the table are ordered differently.
    EXPECT_EQ(from_set, std::set<std::string>(granted.begin(), granted.end())) << key;
  }
}

TEST(GrantTable, EveryKeyHasTheFourGrants) {
  // In the order in which the remote grants must appear: two exact hosts, then the wildcard for
  // subdomains.
  const std::vector<std::string> texts = {"https://" + std::string(build::kPanelHost),
                                          "https://" + std::string(build::kSecondHost),
                                          "https://*." + std::string(build::kMakerDomain)};
  for (const auto& [key, grants] : manifest().grants.allowed) {
    ASSERT_EQ(grants.size(), 4u) << key;
    // The local context comes first, so remote grant i matches texts[i - 1].
    EXPECT_TRUE(std::holds_alternative<LocalContext>(grants[0].context)) << key;
    for (std::size_t i = 1; i < 4; ++i) {
      const auto* remote = std::get_if<RemoteContext>(&grants[i].context);
      ASSERT_NE(remote, nullptr) << key;
      EXPECT_EQ(remote->text, texts[i - 1]) << key;
    }
    for (const CommandGrant& g : grants) {
      // Grants are tied to windows by label pattern, and no webview patterns are set.
      EXPECT_THAT(g.window_patterns, ElementsAre("main", "kavio-battle-*", "private-*")) << key;
      EXPECT_TRUE(g.webview_patterns.empty()) << key;
    }
  }
}

TEST(Resolution, UnknownReferencesFail) {
  const CatalogMap catalogs = build_catalogs();
  // Covers a plain name missing from the app's own catalog, an unknown group, an unknown
  // permission in a known group, a permission asked of "core", which has none, and a bare word.
  for (const char* bad : {"allow-nothing", "core:nothing:default", "core:path:allow-nothing",
                          "core:allow-x", "nothing"}) {
    // Starts from the real capability and replaces only its permissions, so the reference under
    // test is the only thing changed.
    Capability cap = panel_capability();
    cap.permissions = {bad};
    EXPECT_FALSE(resolve_capability(cap, catalogs).has_value()) << bad;
  }
}

// A plain name resolves to the app's own command, such as "tts_stop", and a "core:window:" name to
// a "plugin:window|" key. The results are sorted, whatever order the capability lists them in.
TEST(Resolution, DenyGoesToTheDeniedTable) {
  Capability cap = panel_capability();
  cap.permissions = {"deny-tts-stop", "core:window:deny-set-title", "allow-tts-speak"};
  auto table = resolve_capability(cap, build_catalogs());
  // The streamed error() is evaluated only when the assertion fails, that is, when the result does
  // hold an error.
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_THAT(keys_of(table->denied), ElementsAre("plugin:window|set_title", "tts_stop"));
  EXPECT_THAT(keys_of(table->allowed), ElementsAre("tts_speak"));
}

}  // namespace
}  // namespace kavio::manifest
