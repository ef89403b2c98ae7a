// Semantic version text: MAJOR.MINOR.PATCH[-PRE][+BUILD].
#include <charconv>
#include <string>

#include "manifest/shell_manifest.hpp"

namespace kavio::manifest {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view text,
                                                       std::string_view what) {
  if (text.empty()) return std::unexpected("missing " + std::string(what) + " number");
  for (char c : text) {
    if (!is_digit(c)) return std::unexpected("bad " + std::string(what) + " number");
  }
  if (text.size() > 1 && text[0] == '0') {
    return std::unexpected("leading zero in " + std::string(what) + " number");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::unexpected(std::string(what) + " number too large");
  }
  return value;
}

// Dot-separated non-empty identifiers; numeric ones of the pre-release part
// carry no leading zero.
std::expected<void, std::string> check_identifiers(std::string_view part, bool numeric_rule,
                                                   std::string_view what) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = part.find('.', start);
    std::string_view id =
        part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    if (id.empty()) return std::unexpected("empty identifier in " + std::string(what));
    bool numeric = true;
    for (char c : id) {
      if (!is_ident_char(c)) return std::unexpected("bad character in " + std::string(what));
      numeric = numeric && is_digit(c);
    }
    if (numeric_rule && numeric && id.size() > 1 && id[0] == '0') {
      return std::unexpected("leading zero in " + std::string(what));
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    std::string_view build = core.substr(plus + 1);
    if (auto r = check_identifiers(build, false, "build part"); !r)
      return std::unexpected(r.error());
    v.build = build;
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    std::string_view pre = core.substr(dash + 1);
    if (auto r = check_identifiers(pre, true, "pre-release part"); !r) {
      return std::unexpected(r.error());
    }
    v.pre_release = pre;
    core = core.substr(0, dash);
  }
  std::size_t d1 = core.find('.');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos) {
    return std::unexpected("version needs three numbers");
  }
  auto major = parse_number(core.substr(0, d1), "major");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(core.substr(d2 + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace kavio::manifest
