// Writing a text into an injected script as a JavaScript string literal.
#pragma once

#include <string>
#include <string_view>

namespace kavio::shell {

// A double-quoted JavaScript string literal whose value is `text` (UTF-8).
//
// Backslash, double quote, tab, carriage return, line feed and NUL are written
// \\ \" \t \r \n \0 (NUL as \u{0} when a digit follows, where \0 would read as
// an octal escape). Every other control or non-printable character, and every
// grapheme-extending character, is written \u{...} in lower-case hex without
// leading zeros. Non-printable means the general categories Cc, Cf, Cs, Co and
// Cn, and the separators Zl, Zp and Zs other than the ASCII space;
// grapheme-extending means the Unicode property Grapheme_Extend. Both come from
// the ICU character database. Everything else, the single quote included, is
// copied unchanged. A byte sequence that is not valid UTF-8 is read as U+FFFD.
std::string quoted_literal(std::string_view text);

}  // namespace kavio::shell
