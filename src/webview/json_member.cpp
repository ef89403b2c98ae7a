// One member of a JSON object text, found by walking the text: nesting is
// counted, never recursed into, so any depth costs no stack.
#include <algorithm>

#include "webview/bridge_internal.hpp"

namespace kavio::webview::detail {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Moves `at` past the string literal that begins there.
void skip_string(std::string_view text, std::size_t& at) {
  ++at;
  while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
  at = std::min(at + 1, text.size());
}

// Moves `at` past the value that begins there.
void skip_value(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return;
  char first = text[at];
  if (first != '{' && first != '[' && first != '"') {
    while (at < text.size() && !is_space(text[at]) && text[at] != ',' && text[at] != '}' &&
           text[at] != ']')
      ++at;
    return;
  }
  std::size_t depth = 0;
  while (at < text.size()) {
    char c = text[at];
    if (c == '"') {
      skip_string(text, at);
    } else {
      ++at;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
    }
    if (depth == 0) return;
  }
}

// Whether a key's string literal (quotes included) spells `key`.
bool key_is(std::string_view literal, std::string_view key) {
  if (literal.size() < 2) return false;
  std::string_view inner = literal.substr(1, literal.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return inner == key;
  auto decoded = nlohmann::json::parse(literal, nullptr, false);
  return decoded.is_string() && decoded.get_ref<const std::string&>() == key;
}

}  // namespace

std::optional<std::string_view> member_json_text(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  auto skip_spaces = [&] {
    while (at < text.size() && is_space(text[at])) ++at;
  };
  skip_spaces();
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  ++at;
  std::optional<std::string_view> found;
  for (;;) {
    skip_spaces();
    if (at >= text.size() || text[at] != '"') return found;
    std::size_t key_begin = at;
    skip_string(text, at);
    bool wanted = key_is(text.substr(key_begin, at - key_begin), key);
    skip_spaces();
    if (at >= text.size() || text[at] != ':') return found;
    ++at;
    skip_spaces();
    std::size_t value_begin = at;
    skip_value(text, at);
    // A repeated key: the last one counts, as when the text is parsed.
    if (wanted) found = text.substr(value_begin, at - value_begin);
    skip_spaces();
    if (at >= text.size() || text[at] != ',') return found;
    ++at;
  }
}

}  // namespace kavio::webview::detail
