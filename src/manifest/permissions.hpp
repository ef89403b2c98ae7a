// Permission records and the resolved grant table the command check reads.
#pragma once

#include <map>
#include <optional>
#include <string>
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

}  // namespace kavio::manifest
