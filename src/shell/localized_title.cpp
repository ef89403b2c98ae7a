#include "shell/localized_title.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kavio::shell {

const std::string_view kPersianTitle =
    "\xda\xa9\xd8\xaf\xd9\x90 \xd8\xaf\xd9\x88\xd9\x85\xd8\xb1\xd8\xad\xd9\x84\xd9\x87"
    "\xe2\x80\x8c\xd8\xa7\xdb\x8c";

namespace {

struct LanguageCode {
  std::string_view code;
  std::uint16_t primary;
  std::uint16_t default_id;  // the language with its most common sub-language
};

// Primary language identifiers of the languages a desktop is commonly set to.
constexpr std::array<LanguageCode, 24> kLanguages{{
    {"ar", 0x01, 0x0401}, {"bg", 0x02, 0x0402}, {"ca", 0x03, 0x0403}, {"zh", 0x04, 0x0804},
    {"cs", 0x05, 0x0405}, {"da", 0x06, 0x0406}, {"de", 0x07, 0x0407}, {"el", 0x08, 0x0408},
    {"en", 0x09, 0x0409}, {"es", 0x0a, 0x0c0a}, {"fi", 0x0b, 0x040b}, {"fr", 0x0c, 0x040c},
    {"he", 0x0d, 0x040d}, {"hu", 0x0e, 0x040e}, {"it", 0x10, 0x0410}, {"ja", 0x11, 0x0411},
    {"ko", 0x12, 0x0412}, {"nl", 0x13, 0x0413}, {"pl", 0x15, 0x0415}, {"pt", 0x16, 0x0416},
    {"ru", 0x19, 0x0419}, {"tr", 0x1f, 0x041f}, {"ur", 0x20, 0x0420}, {"fa", 0x29, 0x0429},
}};

}  // namespace

std::uint16_t language_id_from_locale(std::string_view locale) {
  auto end = locale.find_first_of("_.@-");
  std::string_view code = locale.substr(0, end);
  std::string lower(code);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  for (const auto& language : kLanguages) {
    if (language.code == lower) return language.default_id;
  }
  return 0;
}

std::uint16_t user_ui_language() {
  const gchar* const* names = g_get_language_names();
  if (names == nullptr || names[0] == nullptr) return 0;
  return language_id_from_locale(names[0]);
}

std::string title_for_language(std::uint16_t language_id) {
  return (language_id & 0x3FF) == 0x29 ? std::string(kPersianTitle) : std::string(kEnglishTitle);
}

std::string localized_title() {
  return title_for_language(user_ui_language());
}

}  // namespace kavio::shell
