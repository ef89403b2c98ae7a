// The URL serializer, origins and the special-scheme table.
#include <charconv>

#include "common/url_internal.hpp"

namespace kavio {
namespace url_detail {

// Compares exactly, so the scheme must already be in lower case, as parse_url makes it.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "https" || scheme == "http" || scheme == "file" || scheme == "wss" ||
         scheme == "ws" || scheme == "ftp";
}

// "file" is special but has no default. An empty optional equals no port number, so the parser
// keeps any port given for such schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace url_detail

namespace {
void append_port(std::string& out, std::uint16_t port) {
  // A port has at most five digits. to_chars writes no terminator, so the end comes from res.ptr.
  char buf[8];
  const auto res = std::to_chars(buf, buf + sizeof buf, port);
  out.push_back(':');
  out.append(buf, res.ptr);
}
}  // namespace

bool Url::special() const {
  return url_detail::is_special_scheme(scheme);
}

std::string Url::href() const {
  std::string out;
  out.reserve(scheme.size() + username.size() + password.size() + (host ? host->size() : 0) +
              path.size() + (query ? query->size() : 0) + (fragment ? fragment->size() : 0) + 16);
  out += scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += *host;
    if (port) append_port(out, *port);
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Keeps a path that starts with an empty segment from reading as a host.
    out += "/.";
  }
  out += path;
  // A present but empty query keeps its "?", so "/a?" and "/a" stay distinct.
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse_url(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  // "file" is named separately because special() is true for it.
  if (scheme == "file" || !special() || !host) return "null";
  std::string out = scheme;
  out += "://";
  out += *host;
  if (port) append_port(out, *port);
  return out;
}

}  // namespace kavio
