/*
 * Picks the signature check that fits an installer's kind and supplies the publisher data it
 * checks against. The publisher is a parameter of the check, so the built-in settings apply only
 * when the caller passes them.
 */
#include "shell/update_verify.hpp"

#include "shell/update_settings.hpp"

namespace kavio::shell {

PublisherSettings configured_publisher() {
  // Filled by position: swapping the two paths or the two strings would still compile.
  return PublisherSettings{
      std::filesystem::path(update_settings::kOpenpgpKeyring),
      std::string(update_settings::kOpenpgpFingerprint),
      std::filesystem::path(update_settings::kAuthenticodeCa),
      std::string(update_settings::kAuthenticodeSubject),
  };
}

std::expected<void, std::string> verify_installer(const std::filesystem::path& file,
                                                  InstallerKind kind,
                                                  const PublisherSettings& publisher) {
  switch (kind) {
    case InstallerKind::kDeb:
      return verify_deb_origin(file, publisher);
    case InstallerKind::kAppImage:
      return verify_appimage_signature(file, publisher);
    case InstallerKind::kExe:
    case InstallerKind::kMsi:
      return verify_authenticode(file, publisher);
  }
  // A kind that matches no case is refused, never passed through.
  return std::unexpected("signature verification failed: unsupported installer kind");
}

}  // namespace kavio::shell
