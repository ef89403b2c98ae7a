/*
 * Builds the URL that carries a ticket and a follow-up address to the session endpoint, and
 * reduces an address to its path, query and fragment. session_url percent-encodes `next` as given
 * and does not call normalize_next.
 */
#include "shared-signin/handoff.hpp"

#include "shared-signin/net.hpp"
#include "shared-signin/text.hpp"

namespace kavio::signin {

std::string percent_encode_unreserved(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    // Unsigned, so that bytes above 0x7F index kHex in range: 0xC3 becomes "%C3".
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string session_url(std::string_view api_base, std::string_view ticket, std::string_view next) {
  std::string out(api_base);
  out += "/api/sso/session?ticket=";
  out += percent_encode_unreserved(ticket);
  out += "&next=";
  out += percent_encode_unreserved(next);
  return out;
}

std::string session_url(std::string_view ticket, std::string_view next) {
  return session_url(signin_api_base(), ticket, next);
}

std::string normalize_next(std::string_view address) {
  std::string_view s = text::trim_unicode_space(address);
  if (const auto scheme_end = s.find("://"); scheme_end != std::string_view::npos) {
    s.remove_prefix(scheme_end + 3);
  }
  const auto start = s.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string result;
  s.remove_prefix(start);
  if (s.front() != '/') result = "/";
  result += s;
  std::size_t drop = 0;
  while (result.size() - drop > 1 && result.compare(drop, 2, "//") == 0) ++drop;
  return result.substr(drop);
}

}  // namespace kavio::signin
