#include "shell/quoted_literal.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

using kavio::shell::quoted_literal;

struct Case {
  // Becomes part of the gtest name, so it must be unique in the table and hold just ASCII letters,
  // digits and underscores.
  const char* name;
  // A std::string rather than a char pointer, so that a row can hold a NUL in the middle or at the
  // end.
  std::string text;
  std::string literal;
};

// Test names carry the case name; gtest would print the raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class QuotedLiteral : public ::testing::TestWithParam<Case> {};

TEST_P(QuotedLiteral, WritesTheText) {
  EXPECT_EQ(quoted_literal(GetParam().text), GetParam().literal);
}

const Case kCases[] = {
    {"empty", "", R"("")"},
    {"plain_address", "https://panel.kavio.ir/app/authenticator?standalone=1&sv=1.1.1.20",
     R"("https://panel.kavio.ir/app/authenticator?standalone=1&sv=1.1.1.20")"},
    {"short_escapes", "a\\b\"c\td\re\nf", R"("a\\b\"c\td\re\nf")"},
    {"single_quote_and_script_end_unchanged", "it's </script>", R"("it's </script>")"},
    {"nul", std::string("a\0b", 3), R"("a\0b")"},
    {"nul_at_end", std::string("a\0", 2), R"("a\0")"},
    // \01 would be an octal escape, not NUL followed by "1".
    {"nul_before_digit",
     std::string("\0"
                 "1",
                 2),
     R"("\u{0}1")"},
    {"other_controls", "\x01\x07\x1b\x7f", R"("\u{1}\u{7}\u{1b}\u{7f}")"},
    {"c1_control", "\xc2\x85", R"("\u{85}")"},
    {"format_characters", "\u200c\u200d\u200e\ufeff", R"("\u{200c}\u{200d}\u{200e}\u{feff}")"},
    {"persian_title_zwnj",
     "\u06a9\u062f\u0650 \u062f\u0648\u0645\u0631\u062d\u0644\u0647\u200c\u0627\u06cc",
     "\"\u06a9\u062f\\u{650} \u062f\u0648\u0645\u0631\u062d\u0644\u0647\\u{200c}\u0627\u06cc\""},
    {"line_and_paragraph_separators", "\u2028\u2029", R"("\u{2028}\u{2029}")"},
    {"spaces_other_than_ascii", "a b\u00a0c\u3000", "\"a b\\u{a0}c\\u{3000}\""},
    {"unassigned_and_private_use", "\u0378\ue000\U0010fffd", R"("\u{378}\u{e000}\u{10fffd}")"},
    {"combining_marks", "e\u0301\u20dd", R"("e\u{301}\u{20dd}")"},
    // Grapheme_Extend beyond Mn and Me: spacing marks such as U+09BE, U+FF9E, tag characters.
    {"other_grapheme_extend", "\u09be\uff9e\U000e0041", R"("\u{9be}\u{ff9e}\u{e0041}")"},
    // A spacing mark that is not grapheme-extending stays.
    {"spacing_mark_kept", "\u0915\u0903", "\"\u0915\u0903\""},
    {"printable_non_ascii_kept", "\u06a9\u0627\u0648\u06cc\u0648 \U0001f4e1 \u00e9",
     "\"\u06a9\u0627\u0648\u06cc\u0648 \U0001f4e1 \u00e9\""},
    {"invalid_utf8_replaced",
     "a\xff"
     "b\xed\xa0\x80"
     "c\xe2\x82",
     "\"a\ufffdb\ufffd\ufffd\ufffdc\ufffd\""},
};

// Without this name generator the cases would be numbered 0, 1, 2.
INSTANTIATE_TEST_SUITE_P(Cases, QuotedLiteral, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
