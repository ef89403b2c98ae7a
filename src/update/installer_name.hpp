// Installer file names handed over by the page, and the kinds the shell starts.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace kavio::update {

// The accepted installer kinds, in this order.
inline constexpr std::array<std::string_view, 4> INSTALLER_SUFFIXES = {".exe", ".msi", ".appimage",
                                                                       ".deb"};

enum class InstallerKind { kExe, kMsi, kAppImage, kDeb };

// The last piece after "/" or "\", reduced to A-Z a-z 0-9 "." "_" "-", with
// dots trimmed at both ends; "bad installer name" when that leaves nothing or
// more than 128 bytes.
std::expected<std::string, std::string> sanitize_installer_name(std::string_view filename);

// The kind by the name's suffix, ignoring ASCII letter case; none for others.
std::expected<InstallerKind, std::string> installer_kind(std::string_view name);

std::string ascii_lower(std::string_view text);

}  // namespace kavio::update
