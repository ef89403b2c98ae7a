// The command check: grant table, key, origin and labels in; allowed or not out.
#include "webview/command_check.hpp"

#include <algorithm>

namespace kavio::webview {
namespace {

// An empty list matches no label, so a grant with both lists empty allows nothing.
bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return label_matches(p, label); });
}

// The calling page's address, or none for a local page.
bool context_admits(const manifest::GrantContext& context, const Url* url) {
  if (const auto* remote = std::get_if<manifest::RemoteContext>(&context)) {
    return url != nullptr && origin_pattern_matches(remote->pattern, *url);
  }
  return url == nullptr;
}

bool check(const manifest::CommandGrantTable& table, std::string_view key, const Url* url,
           std::string_view window_label, std::string_view webview_label) {
  // Denials come first and never look at the labels: a denied grant refuses the call in every
  // window once its context fits.
  if (auto denied = table.denied.find(key); denied != table.denied.end()) {
    for (const manifest::CommandGrant& grant : denied->second) {
      if (context_admits(grant.context, url)) return false;
    }
  }
  auto allowed = table.allowed.find(key);
  if (allowed == table.allowed.end()) return false;
  for (const manifest::CommandGrant& grant : allowed->second) {
    // Context and label must fit within one grant; the context of one never combines with the
    // patterns of another.
    if (!context_admits(grant.context, url)) continue;
    if (any_matches(grant.window_patterns, window_label) ||
        any_matches(grant.webview_patterns, webview_label)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool label_matches(std::string_view pattern, std::string_view label) {
  // Greedy matching with one backtrack point: the last "*" seen.
  std::size_t p = 0, l = 0;
  // star is the pattern index of that "*", and resume the label index where the text after it is
  // next tried.
  std::size_t star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    // Tested before equality, or a label that itself holds "*" would use the wildcard up as a
    // plain character: "*" would then fail on "*x".
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // Lets the star take one more character and retries. For "a*c" on "abcc", the first c leaves
      // the label unfinished, so resume goes from 2 to 3 and the last c matches.
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only stars may be left over, each matching nothing: "main*" accepts "main", "main-a" does not.
  return p == pattern.size();
}

bool context_matches(const manifest::GrantContext& context, const CallOrigin& origin) {
  // get_if gives null for LocalOrigin, which is how context_admits recognizes a local page.
  return context_admits(context, std::get_if<Url>(&origin));
}

bool command_allowed(const manifest::CommandGrantTable& table, std::string_view key,
                     const CallOrigin& origin, std::string_view window_label,
                     std::string_view webview_label) {
  return check(table, key, std::get_if<Url>(&origin), window_label, webview_label);
}

bool command_allowed(const manifest::CommandGrantTable& table, std::string_view key, LocalOrigin,
                     std::string_view window_label, std::string_view webview_label) {
  return check(table, key, nullptr, window_label, webview_label);
}

bool command_allowed(const manifest::CommandGrantTable& table, std::string_view key,
                     const Url& page_url, std::string_view window_label,
                     std::string_view webview_label) {
  return check(table, key, &page_url, window_label, webview_label);
}

std::string acl_refusal(std::string_view key) {
  std::string text = "Command ";
  text += key;
  text += " not allowed by ACL";
  return text;
}

}  // namespace kavio::webview
