// Remote-origin patterns of the command permissions.
#include "common/origin_pattern.hpp"

namespace kavio {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";
constexpr std::string_view kAnySubdomain = "*.";

// A lower-case ASCII domain of non-empty labels, already in the parser's
// normalised form, so that matching can compare bytes.
bool is_plain_domain(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  char previous = '\0';
  for (char ch : host) {
    const bool allowed =
        (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
    if (!allowed || (ch == '.' && previous == '.')) return false;
    previous = ch;
  }
  const auto parsed = parse_url(std::string(kHttpsPrefix) + std::string(host));
  return parsed && parsed->host == host;
}

}  // namespace

std::expected<OriginPattern, std::string> compile_origin_pattern(std::string_view text) {
  auto unsupported = [&] {
    return std::unexpected("unsupported origin pattern \"" + std::string(text) +
                           "\": expected https://<host> or https://*.<domain>");
  };
  if (!text.starts_with(kHttpsPrefix)) return unsupported();
  OriginPattern pattern;
  std::string_view host = text.substr(kHttpsPrefix.size());
  if (host.starts_with(kAnySubdomain)) {
    pattern.any_subdomain = true;
    host.remove_prefix(kAnySubdomain.size());
  }
  if (!is_plain_domain(host)) return unsupported();
  pattern.host = host;
  return pattern;
}

bool origin_pattern_matches(const OriginPattern& pattern, const Url& url) {
  if (url.scheme != "https" || url.port || !url.host) return false;
  const std::string_view host = *url.host;
  if (!pattern.any_subdomain) return host == pattern.host;
  // At least one character before "." + domain: the bare domain does not match.
  return host.size() > pattern.host.size() + 1 && host.ends_with(pattern.host) &&
         host[host.size() - pattern.host.size() - 1] == '.';
}

}  // namespace kavio
