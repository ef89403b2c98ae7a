#include "update/installer_name.hpp"

namespace kavio::update {

namespace {

bool kept_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::expected<std::string, std::string> sanitize_installer_name(std::string_view filename) {
  const auto cut = filename.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
  std::string name;
  name.reserve(last.size());
  for (char c : last) {
    if (kept_char(c)) name.push_back(c);
  }
  const auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected("bad installer name");
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > 128) return std::unexpected("bad installer name");
  return name;
}

std::expected<InstallerKind, std::string> installer_kind(std::string_view name) {
  const std::string lower = ascii_lower(name);
  constexpr std::array<InstallerKind, 4> kinds = {InstallerKind::kExe, InstallerKind::kMsi,
                                                  InstallerKind::kAppImage, InstallerKind::kDeb};
  for (std::size_t i = 0; i < INSTALLER_SUFFIXES.size(); ++i) {
    if (lower.ends_with(INSTALLER_SUFFIXES[i])) return kinds[i];
  }
  return std::unexpected("unsupported installer kind");
}

}  // namespace kavio::update
