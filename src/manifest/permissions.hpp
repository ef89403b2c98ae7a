// Permission records and the resolved grant table the command check reads.
//
// A catalog lists every permission of one command group; a capability names
// permissions (or permission sets) and the windows and origins they are granted
// to; resolving the capability gives the grant table. Command keys are the
// command strings exactly as a page sends them: an own command by its bare name,
// a framework command as "plugin:<group>|<command>". Every map is ordered by
// the bytes of its keys.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/origin_pattern.hpp"

namespace kavio::manifest {

struct CommandPermission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionSet {
  std::string identifier = "default";
  std::string description;
  std::vector<std::string> members;
};

struct PermissionCatalog {
  std::string key;
  std::optional<PermissionSet> default_set;
  std::map<std::string, CommandPermission, std::less<>> permissions;
};

struct LocalContext {};
struct RemoteContext {
  OriginPattern pattern;
  std::string text;
};
using GrantContext = std::variant<LocalContext, RemoteContext>;

struct CommandGrant {
  GrantContext context;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
};

struct CommandGrantTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
};

using CatalogMap = std::map<std::string, PermissionCatalog, std::less<>>;

// What a capability grants, before resolution.
struct Capability {
  bool local = false;                        // the app's own embedded pages
  std::vector<std::string> remote_patterns;  // origin pattern texts, in grant order
  std::vector<std::string> windows;          // window label globs
  std::vector<std::string> webviews;         // webview label globs
  // "<catalog>:<permission or set>" for a framework catalog ("core:default",
  // "core:path:allow-join"), a bare identifier for the program's own catalog.
  std::vector<std::string> permissions;
};

// The key of the catalog of the program's own commands.
inline constexpr std::string_view kOwnCatalogKey = "__app-acl__";

// The name this layer gives the app group's framework-version query.
inline constexpr std::string_view kFrameworkVersionCommand = "toolkit_version";

// A framework command group: its commands in byte order and the "allow-"
// members of its default set in set order.
struct PluginCommands {
  std::string_view plugin;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_set;
};

// The program's own command names, in byte order.
std::span<const std::string_view> own_command_names();

// The framework's command groups with a catalog, in catalog key order.
std::span<const PluginCommands> framework_plugins();

// The members of the "core" catalog's default set, in set order.
std::span<const std::string_view> core_default_set();

// "allow-" or "deny-" followed by the command with every "_" turned into "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// The 11 catalogs: "__app-acl__", "core" and one "core:<plugin>" per group.
CatalogMap build_catalogs();

// The one capability the grant table is resolved from: local pages and the
// panel origins, windows "main", "kavio-battle-*" and "private-*", the "core"
// default set and every own "allow-" permission.
Capability panel_capability();

// Expands the capability's permissions through the catalogs and gives every
// command they reach one grant per context (local first, then the remote
// patterns in order). Fails on an unknown permission or set, or on a pattern
// that does not compile.
std::expected<CommandGrantTable, std::string> resolve_capability(const Capability& capability,
                                                                 const CatalogMap& catalogs);

}  // namespace kavio::manifest
