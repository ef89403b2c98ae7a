// The window title, chosen from the user's interface language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavio::shell {

// "کدِ دومرحله‌ای" (with U+200C before "ای").
extern const std::string_view kPersianTitle;
inline constexpr std::string_view kEnglishTitle = "Authenticator";

// The user's interface language as a language identifier (primary language in
// the low 10 bits, sub-language above), read from the locale: the first entry of
// LANGUAGE, LC_ALL, LC_MESSAGES or LANG. 0 when unknown.
std::uint16_t user_ui_language();

// Maps a locale name such as "fa_IR.UTF-8" to a language identifier (0 unknown).
std::uint16_t language_id_from_locale(std::string_view locale);

// The Persian title when the primary language (mask 0x3FF) is 0x29, else "Authenticator".
std::string title_for_language(std::uint16_t language_id);

std::string localized_title();

}  // namespace kavio::shell
