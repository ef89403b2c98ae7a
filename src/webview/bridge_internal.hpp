// The bridge's pieces that the rest of the layer (and its tests) use.
#pragma once

#include <memory>
#include <string>

#include "webview/command.hpp"

namespace kavio::webview::detail {

struct AppCore;
struct WindowCore;

// Main thread, once per app: what the bridge needs before any window exists.
void init_bridge(const std::shared_ptr<AppCore>& app);

// Main thread: the calling-page origin the check uses, from the address of the
// document the window now shows.
void update_origin(WindowCore& window);

// Main thread: whether `uri` has the origin of the document the window shows.
bool same_origin_as_shown(const WindowCore& window, std::string_view uri);

// The reply as the page-API script reads it: "o" and the value's JSON, or "e"
// and the failure text; always valid UTF-8.
std::string encode_reply(const CommandReply& reply);

// The script that hands one event to a document's listeners.
std::string delivery_script(std::string_view event, const nlohmann::json& payload);

}  // namespace kavio::webview::detail
