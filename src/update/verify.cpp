/*
 * Gathers the publisher's settings from a directory and sends an installer to the check for its
 * kind. Loading reports no errors: a file that cannot be used becomes an empty path or string, and
 * the check that needs it refuses later. Installer and settings are handed on as arguments, so
 * loading and checking share no state.
 */
#include "update/verify.hpp"

#include <fstream>
#include <system_error>

#include "update/settings.hpp"
#include "update/verify_internal.hpp"

namespace kavio::update {

namespace {

// A regular, non-empty file (links followed), else the empty path.
std::filesystem::path installed_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ec) return {};
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0) return {};
  return path;
}

// The first line of a small text file without surrounding blanks; empty when
// the file is missing or unreadable.
std::string first_line(const std::filesystem::path& path) {
  if (installed_file(path).empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line)) return {};
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const auto first = line.find_first_not_of(kBlanks);
  // Only the first line counts: a file that begins with a blank line gives an empty setting even
  // when text follows.
  if (first == std::string::npos) return {};
  // For " \tAB 12\r" first is 2 and the last non-blank is 6, so 5 characters remain: "AB 12", with
  // the inner blank kept.
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

PublisherSettings read_publisher_settings(const std::filesystem::path& dir) {
  return PublisherSettings{
      installed_file(dir / "update-publisher.gpg"),
      first_line(dir / "update-publisher.fingerprint"),
      installed_file(dir / "update-publisher-ca.pem"),
      first_line(dir / "update-publisher.subject"),
  };
}

PublisherSettings configured_publisher() {
  return read_publisher_settings(std::filesystem::path(settings::kPublisherDir));
}

std::expected<void, std::string> verify_installer(int fd, const std::filesystem::path& work_dir,
                                                  InstallerKind kind,
                                                  const PublisherSettings& publisher) {
  switch (kind) {
    case InstallerKind::kDeb:
      return verify_deb_origin(fd, work_dir, publisher);
    case InstallerKind::kAppImage:
      return verify_appimage_signature(fd, work_dir, publisher);
    case InstallerKind::kExe:
    case InstallerKind::kMsi:
      return verify_authenticode(fd, publisher);
  }
  // A kind that no case names ends here and is refused rather than let through unchecked.
  return std::unexpected(verify_failure("unsupported installer kind"));
}

}  // namespace kavio::update
