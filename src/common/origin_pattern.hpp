// Compiled remote-origin patterns: "https://<host>" or "https://*.<domain>".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/url.hpp"

namespace kavio {

struct OriginPattern {
  std::string host;  // the exact host, or the domain after "*."
  bool any_subdomain = false;
};

// Compiles one of the two built-in pattern shapes; any other text is an error.
std::expected<OriginPattern, std::string> compile_origin_pattern(std::string_view text);

// https only, default port only, any path, query and fragment.
bool origin_pattern_matches(const OriginPattern& pattern, const Url& url);

}  // namespace kavio
