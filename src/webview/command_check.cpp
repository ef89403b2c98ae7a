// The command check: grant table, key, origin and labels in; allowed or not out.
#include "webview/command_check.hpp"

#include <algorithm>

namespace kavio::webview {
namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return label_matches(p, label); });
}

}  // namespace

bool label_matches(std::string_view pattern, std::string_view label) {
  // Greedy matching with one backtrack point: the last "*" seen.
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool context_matches(const manifest::GrantContext& context, const CallOrigin& origin) {
  if (const auto* remote = std::get_if<manifest::RemoteContext>(&context)) {
    const auto* url = std::get_if<Url>(&origin);
    return url != nullptr && origin_pattern_matches(remote->pattern, *url);
  }
  return std::holds_alternative<LocalOrigin>(origin);
}

bool command_allowed(const manifest::CommandGrantTable& table, std::string_view key,
                     const CallOrigin& origin, std::string_view window_label,
                     std::string_view webview_label) {
  if (auto denied = table.denied.find(key); denied != table.denied.end()) {
    for (const manifest::CommandGrant& grant : denied->second) {
      if (context_matches(grant.context, origin)) return false;
    }
  }
  auto allowed = table.allowed.find(key);
  if (allowed == table.allowed.end()) return false;
  for (const manifest::CommandGrant& grant : allowed->second) {
    if (!context_matches(grant.context, origin)) continue;
    if (any_matches(grant.window_patterns, window_label) ||
        any_matches(grant.webview_patterns, webview_label)) {
      return true;
    }
  }
  return false;
}

std::string acl_refusal(std::string_view key) {
  std::string text = "Command ";
  text += key;
  text += " not allowed by ACL";
  return text;
}

}  // namespace kavio::webview
