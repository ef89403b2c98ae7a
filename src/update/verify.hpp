// Signature checks of a downloaded installer, before it is started.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "update/installer_name.hpp"

namespace kavio::update {

// Who may publish installers. OpenPGP settings serve .deb and .AppImage files,
// the Authenticode settings .exe and .msi files.
struct PublisherSettings {
  std::filesystem::path openpgp_keyring;  // binary key ring with the publisher's public key
  std::string openpgp_fingerprint;        // fingerprint of the signing (or primary) key
  std::filesystem::path authenticode_ca;  // PEM file of the trusted certificate authorities
  std::string authenticode_subject;       // signer's subject, as "/C=../O=../CN=.."
};

// The publisher files installed in `dir`: update-publisher.gpg,
// update-publisher.fingerprint (one line), update-publisher-ca.pem and
// update-publisher.subject (one line). A missing, empty or unreadable file
// leaves its setting empty, which refuses the installers it would check.
PublisherSettings read_publisher_settings(const std::filesystem::path& dir);

// The publisher installed with the program, read afresh on each call.
PublisherSettings configured_publisher();

// Checks the signature of the installer open at `fd` by its kind. Failures
// read "signature verification failed: ...". Working files go to a private
// directory in `work_dir` (one only this user can write to) and are removed
// afterwards. The verifiers are handed the file and their working files as
// descriptors: no path of these appears on their command lines.
std::expected<void, std::string> verify_installer(int fd, const std::filesystem::path& work_dir,
                                                  InstallerKind kind,
                                                  const PublisherSettings& publisher);

// The checks by kind.
// .deb: a "_gpgorigin" member holding an OpenPGP signature over debian-binary,
// control.tar.* and data.tar.*, concatenated in this order.
std::expected<void, std::string> verify_deb_origin(int fd, const std::filesystem::path& work_dir,
                                                   const PublisherSettings& publisher);
// .AppImage: the ".sha256_sig" ELF section holds an armoured OpenPGP signature of
// the lower-case hex SHA-256 digest of the file with the ".sha256_sig" and
// ".sig_key" sections zero-filled. The key in ".sig_key" is never used.
std::expected<void, std::string> verify_appimage_signature(int fd,
                                                           const std::filesystem::path& work_dir,
                                                           const PublisherSettings& publisher);
// .exe, .msi: Authenticode, checked by osslsigncode against the configured CA.
std::expected<void, std::string> verify_authenticode(int fd, const PublisherSettings& publisher);

}  // namespace kavio::update
