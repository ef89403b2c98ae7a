// The texts the bridge hands to pages: replies and event deliveries.
#include <glib.h>

#include <algorithm>

#include "webview/bridge_internal.hpp"

namespace kavio::webview::detail {

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string encode_reply(const CommandReply& reply) {
  // JSON writes U+0000 as an escape; a failure text may hold one.
  if (reply) return "\001o" + json_text(*reply);
  std::string text = reply.error();
  std::replace(text.begin(), text.end(), '\0', ' ');
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return "\001e" + text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = std::string("\001e") + valid;
  g_free(valid);
  return out;
}

namespace {

// A counted field at `at`: its length in UTF-16 code units, ":", then the
// text; `at` moves past it.
std::optional<std::string_view> take_counted(std::string_view text, std::size_t& at) {
  std::size_t units = 0;
  std::size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9) {
    units = units * 10 + static_cast<std::size_t>(text[at] - '0');
    ++at;
    ++digits;
  }
  if (digits == 0 || at >= text.size() || text[at] != ':') return std::nullopt;
  ++at;
  // Walk `units` UTF-16 code units of UTF-8 text: 4-byte sequences count twice.
  const std::size_t begin = at;
  while (units > 0) {
    if (at >= text.size()) return std::nullopt;
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::size_t count = len == 4 ? 2 : 1;
    if (at + len > text.size() || count > units) return std::nullopt;
    at += len;
    units -= count;
  }
  return text.substr(begin, at - begin);
}

}  // namespace

std::optional<CallHead> parse_call_head(std::string_view text, std::size_t key_size) {
  if (text.size() < key_size + 5) return std::nullopt;
  CallHead head;
  head.key = text.substr(0, key_size);
  head.kind = text[key_size];
  std::size_t at = key_size + 1;
  auto command = take_counted(text, at);
  if (!command) return std::nullopt;
  auto origin = take_counted(text, at);
  if (!origin) return std::nullopt;
  head.command = *command;
  head.origin = *origin;
  head.body = text.substr(at);
  return head;
}

std::string delivery_script(std::string_view event, std::string_view payload_json) {
  // Event names hold no quote or backslash, so they stand in a literal as they
  // are. The payload goes as its JSON text in a string literal, which the
  // page's JSON parser reads at any depth (a script literal of the same
  // value would stop at the script parser's nesting limit).
  std::string script = "window.__KAVIO_EVENT__&&window.__KAVIO_EVENT__(\"";
  script.append(event).append("\",\"");
  script.reserve(script.size() + payload_json.size() + payload_json.size() / 8 + 4);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < payload_json.size(); ++i) {
    auto c = static_cast<unsigned char>(payload_json[i]);
    if (c == '"' || c == '\\') {
      script.push_back('\\');
      script.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      script.append("\\u00").push_back(kHex[c >> 4]);
      script.push_back(kHex[c & 15]);
    } else if (c == 0xE2 && i + 2 < payload_json.size() && payload_json[i + 1] == '\x80' &&
               (payload_json[i + 2] == '\xA8' || payload_json[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in older script grammars.
      script.append(payload_json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      i += 2;
    } else {
      script.push_back(static_cast<char>(c));
    }
  }
  script.append("\");");
  return script;
}

}  // namespace kavio::webview::detail
