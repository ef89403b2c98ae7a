// The panel capability and its resolution into the grant table.
#include <set>
#include <string>
#include <utility>

#include "common/build_config.hpp"
#include "manifest/permissions.hpp"

namespace kavio::manifest {
namespace {

using Reached = std::set<std::pair<std::string, std::string>>;  // (catalog key, command)

struct Expansion {
  const CatalogMap& catalogs;
  Reached allowed;
  Reached denied;
  std::set<std::string> sets_seen;
};

// Splits "<catalog>:<name>" at the last ":"; a bare name belongs to `home`.
std::pair<std::string, std::string> split_reference(std::string_view reference,
                                                    std::string_view home) {
  auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {std::string(home), std::string(reference)};
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

std::expected<void, std::string> expand(Expansion& ex, std::string_view reference,
                                        std::string_view home) {
  auto [catalog_key, name] = split_reference(reference, home);
  auto catalog = ex.catalogs.find(catalog_key);
  if (catalog == ex.catalogs.end()) {
    return std::unexpected("unknown permission catalog in \"" + std::string(reference) + "\"");
  }
  const PermissionCatalog& cat = catalog->second;
  if (cat.default_set && cat.default_set->identifier == name) {
    if (!ex.sets_seen.insert(catalog_key + ":" + name).second) return {};
    for (const std::string& member : cat.default_set->members) {
      if (auto r = expand(ex, member, catalog_key); !r) return r;
    }
    return {};
  }
  auto permission = cat.permissions.find(name);
  if (permission == cat.permissions.end()) {
    return std::unexpected("unknown permission \"" + std::string(reference) + "\"");
  }
  for (const std::string& c : permission->second.commands_allowed) {
    ex.allowed.emplace(catalog_key, c);
  }
  for (const std::string& c : permission->second.commands_denied) {
    ex.denied.emplace(catalog_key, c);
  }
  return {};
}

std::expected<std::string, std::string> command_key(std::string_view catalog_key,
                                                    std::string_view command) {
  if (catalog_key == kOwnCatalogKey) return std::string(command);
  constexpr std::string_view kCorePrefix = "core:";
  if (!catalog_key.starts_with(kCorePrefix) || catalog_key.size() == kCorePrefix.size()) {
    return std::unexpected("catalog \"" + std::string(catalog_key) + "\" grants no command");
  }
  std::string key = "plugin:";
  key += catalog_key.substr(kCorePrefix.size());
  key += '|';
  key += command;
  return key;
}

std::expected<void, std::string> fill(
    std::map<std::string, std::vector<CommandGrant>, std::less<>>& table, const Reached& reached,
    const std::vector<CommandGrant>& grants) {
  for (const auto& [catalog_key, command] : reached) {
    auto key = command_key(catalog_key, command);
    if (!key) return std::unexpected(key.error());
    table.insert_or_assign(std::move(*key), grants);
  }
  return {};
}

}  // namespace

Capability panel_capability() {
  Capability cap;
  cap.local = true;
  cap.remote_patterns = {
      "https://" + std::string(build::kPanelHost),
      "https://" + std::string(build::kSecondHost),
      "https://*." + std::string(build::kMakerDomain),
  };
  cap.windows = {"main", "kavio-battle-*", "private-*"};
  cap.permissions.push_back("core:default");
  for (std::string_view c : own_command_names()) cap.permissions.push_back(allow_permission(c));
  return cap;
}

std::expected<CommandGrantTable, std::string> resolve_capability(const Capability& capability,
                                                                 const CatalogMap& catalogs) {
  Expansion ex{catalogs, {}, {}, {}};
  for (const std::string& reference : capability.permissions) {
    if (auto r = expand(ex, reference, kOwnCatalogKey); !r) return std::unexpected(r.error());
  }

  std::vector<CommandGrant> grants;
  auto grant_for = [&](GrantContext context) {
    return CommandGrant{std::move(context), capability.windows, capability.webviews};
  };
  if (capability.local) grants.push_back(grant_for(LocalContext{}));
  for (const std::string& text : capability.remote_patterns) {
    auto pattern = compile_origin_pattern(text);
    if (!pattern) {
      return std::unexpected("origin pattern \"" + text + "\": " + pattern.error());
    }
    grants.push_back(grant_for(RemoteContext{std::move(*pattern), text}));
  }

  CommandGrantTable table;
  if (auto r = fill(table.allowed, ex.allowed, grants); !r) return std::unexpected(r.error());
  if (auto r = fill(table.denied, ex.denied, grants); !r) return std::unexpected(r.error());
  return table;
}

}  // namespace kavio::manifest
