// The boot language: the installer language stored in the user's registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavio::manifest {
struct ShellConfig;
}

namespace kavio::shell {

// "HKCU\Software\{0}\{1}" with the candidate and the product name.
std::string boot_language_key(std::string_view candidate, std::string_view product_name);

// Candidates for the manufacturer part of the key: the publisher when set, then
// the second dot-separated piece of the identifier when it has a ".".
std::vector<std::string> boot_language_candidates(const manifest::ShellConfig& config);

// The number `reg query` printed: the last white-space separated piece of its
// output as an unsigned 32-bit decimal ("+" allowed), or none.
std::optional<std::uint32_t> parse_installer_language_output(std::string_view output);

// "fa", "en", "ar" or "" for a language number (mask 0x3FF).
std::string boot_language_for(std::uint32_t language);

// Runs `reg query <key> /v "Installer Language"` and parses its output.
std::optional<std::uint32_t> query_installer_language(const std::string& key);

using InstallerLanguageQuery = std::optional<std::uint32_t> (*)(const std::string& key);

// Tries the candidates in order; the first that gives a number decides.
std::string choose_boot_language(const manifest::ShellConfig& config,
                                 InstallerLanguageQuery query = &query_installer_language);

}  // namespace kavio::shell
