// The texts the bridge hands to pages: replies and event deliveries.
#include <glib.h>

#include "webview/bridge_internal.hpp"

namespace kavio::webview::detail {

namespace {

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string encode_reply(const CommandReply& reply) {
  if (reply) return "o" + dump(*reply);
  const std::string& text = reply.error();
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "e" + text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = std::string("e") + valid;
  g_free(valid);
  return out;
}

std::string delivery_script(std::string_view event, const nlohmann::json& payload) {
  // Event names hold no quote or backslash, so they stand in a literal as they are.
  std::string script = "window.__KAVIO_EVENT__&&window.__KAVIO_EVENT__(\"";
  script.append(event).append("\",").append(dump(payload)).append(");");
  return script;
}

}  // namespace kavio::webview::detail
