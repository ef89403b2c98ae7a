// The bridge's pieces that the rest of the layer (and its tests) use.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "webview/command.hpp"

namespace kavio::webview::detail {

struct AppCore;
struct WindowCore;

// Main thread: the calling-page origin the check uses, from the address of the
// document the window now shows.
void update_origin(WindowCore& window);

// Main thread: whether `uri` has the origin of the document the window shows.
bool same_origin_as_shown(const WindowCore& window, std::string_view uri);

// The head of a page call as the page-API script writes it: the invoke key,
// one letter for the body's kind ("j" JSON text, "b" byte string, "o" a cloned
// object sent beside the head), the command and then the origin of the
// document that sent it (each as its length in UTF-16 code units, ":", the
// text), then (for "j" and "b") the body.
struct CallHead {
  std::string_view key;
  char kind = 0;
  std::string_view command;
  std::string_view origin;
  std::string_view body;
};
std::optional<CallHead> parse_call_head(std::string_view text, std::size_t key_size);

// The reply as the page-API script reads it: U+0001, then "o" and the value's
// JSON, or "e" and the failure text; valid UTF-8 without U+0000.
std::string encode_reply(const CommandReply& reply);

// The script that hands one event, with its payload as JSON text, to a
// document's listeners.
std::string delivery_script(std::string_view event, std::string_view payload_json);

// The text of the member `key` of the JSON object `text` (the last one when
// the key repeats), or none when there is none or `text` is no object. `text`
// must be valid JSON (parsed before); its depth costs no stack.
std::optional<std::string_view> member_json_text(std::string_view text, std::string_view key);

// JSON text of a value; invalid UTF-8 in strings is replaced, never thrown.
std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

}  // namespace kavio::webview::detail
