// The permission catalogs, made from the command lists by one rule: each
// command c has "allow-c'" allowing exactly c and "deny-c'" denying exactly c,
// where c' is c with every "_" turned into "-".
#include <algorithm>
#include <string>

#include "manifest/permissions.hpp"

namespace kavio::manifest {
namespace {

std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  name += command;
  std::replace(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), '_', '-');
  return name;
}

PermissionCatalog catalog_of(std::string key, std::span<const std::string_view> commands) {
  PermissionCatalog catalog;
  catalog.key = std::move(key);
  for (std::string_view c : commands) {
    std::string allow = allow_permission(c);
    catalog.permissions.emplace(allow, CommandPermission{allow, {std::string(c)}, {}});
    std::string deny = deny_permission(c);
    catalog.permissions.emplace(deny, CommandPermission{deny, {}, {std::string(c)}});
  }
  return catalog;
}

PermissionSet default_set_of(std::span<const std::string_view> members) {
  PermissionSet set;
  set.members.assign(members.begin(), members.end());
  return set;
}

}  // namespace

std::string allow_permission(std::string_view command) {
  return permission_name("allow-", command);
}
std::string deny_permission(std::string_view command) {
  return permission_name("deny-", command);
}

CatalogMap build_catalogs() {
  CatalogMap catalogs;
  std::string own_key(kOwnCatalogKey);
  catalogs.emplace(own_key, catalog_of(own_key, own_command_names()));

  PermissionCatalog core;
  core.key = "core";
  core.default_set = default_set_of(core_default_set());
  catalogs.emplace(core.key, std::move(core));

  for (const PluginCommands& plugin : framework_plugins()) {
    std::string key = "core:" + std::string(plugin.plugin);
    PermissionCatalog catalog = catalog_of(key, plugin.commands);
    catalog.default_set = default_set_of(plugin.default_set);
    catalogs.emplace(std::move(key), std::move(catalog));
  }
  return catalogs;
}

}  // namespace kavio::manifest
