/*
 * Checks that the window title is chosen by the primary language alone, and that POSIX locale
 * names turn into the language identifiers this choice takes.
 */
#include "shell/localized_title.hpp"

#include <gtest/gtest.h>

namespace kavio::shell {
namespace {

TEST(LocalizedTitle, PersianTitleIs28BytesWithZeroWidthNonJoiner) {
  EXPECT_EQ(kPersianTitle.size(), 28u);
  // The three bytes are U+200C in UTF-8.
  EXPECT_NE(kPersianTitle.find("\xe2\x80\x8c"), std::string_view::npos);
}

TEST(LocalizedTitle, PrimaryLanguageDecides) {
  EXPECT_EQ(title_for_language(0x0429), kPersianTitle);
  // The primary language is the low 10 bits: 0xFC29 & 0x3FF is 0x29.
  EXPECT_EQ(title_for_language(0x0029 | (0x3F << 10)), kPersianTitle);  // any sub-language
  EXPECT_EQ(title_for_language(0x0409), "Authenticator");
  EXPECT_EQ(title_for_language(0x0401), "Authenticator");
  EXPECT_EQ(title_for_language(0), "Authenticator");
}

TEST(LocalizedTitle, LocaleNames) {
  EXPECT_EQ(language_id_from_locale("fa_IR.UTF-8") & 0x3FF, 0x29);
  EXPECT_EQ(language_id_from_locale("fa") & 0x3FF, 0x29);
  EXPECT_EQ(language_id_from_locale("FA_ir") & 0x3FF, 0x29);
  EXPECT_EQ(language_id_from_locale("en_US.UTF-8"), 0x0409);
  EXPECT_EQ(language_id_from_locale("ar_EG"), 0x0401);
  // Names without a known language give 0, which selects the English title.
  EXPECT_EQ(language_id_from_locale("C"), 0);
  EXPECT_EQ(language_id_from_locale(""), 0);
}

}  // namespace
}  // namespace kavio::shell
