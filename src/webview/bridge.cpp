// The command bridge: page calls arrive as script messages with a reply on the
// main thread, are checked (invoke key, then the grant table for the calling
// window and the shown document's origin), and go to the layer's event
// commands or to the program's command handler. Replies travel back through
// the same message, from whichever thread answers.
#include <cmath>
#include <cstring>

#include "webview/app_core.hpp"
#include "webview/bridge_internal.hpp"
#include "webview/command_args.hpp"
#include "webview/command_check.hpp"
#include "webview/event_name.hpp"
#include "webview/js_text.hpp"

namespace kavio::webview {

namespace {

using detail::AppCore;
using detail::WindowCore;
using CorePtr = std::shared_ptr<WindowCore>;
using AppPtr = std::shared_ptr<AppCore>;

std::string not_found(std::string_view cmd) {
  return "Command " + std::string(cmd) + " not found";
}

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The JSON text of a JS value (none for undefined, functions and values that
// JSON cannot express).
std::optional<std::string> json_of(JSCValue* v) {
  gchar* text = jsc_value_to_json(v, 0);
  if (text == nullptr) {
    if (JSCContext* context = jsc_value_get_context(v)) jsc_context_clear_exception(context);
    return std::nullopt;
  }
  std::string out(text);
  g_free(text);
  return out;
}

struct ValueRef {
  JSCValue* v;
  explicit ValueRef(JSCValue* value) : v(value) {}
  ValueRef(const ValueRef&) = delete;
  ValueRef& operator=(const ValueRef&) = delete;
  ~ValueRef() {
    if (v) g_object_unref(v);
  }
};

// Replies travel as the message's error text: the reply is then plain text
// all the way, with no JS value to make on this side (which costs more than
// the rest of a small call). The page-API script tells them from WebKit's own
// failures by their first character, U+0001.
void send_reply(WebKitScriptMessageReply* reply, const CommandReply& result) {
  std::string text = detail::encode_reply(result);
  webkit_script_message_reply_return_error_message(reply, text.c_str());
  webkit_script_message_reply_unref(reply);
}

Responder make_responder(WebKitScriptMessageReply* reply, std::string_view cmd) {
  webkit_script_message_reply_ref(reply);
  return Responder(
      [reply](CommandReply result) {
        if (on_main_thread())
          send_reply(reply, result);
        else
          detail::post_to_main([reply, result = std::move(result)] { send_reply(reply, result); });
      },
      "Command " + std::string(cmd) + " ended without a reply");
}

// The windows whose documents listen for `event` (all when `target` is none).
void deliver(AppCore& app, const std::string& event, const std::string& script,
             const std::string* target) {
  std::vector<CorePtr> windows;
  {
    std::lock_guard lock(app.mutex);
    for (const auto& [label, w] : app.windows)
      if (!target || label == *target) windows.push_back(w);
  }
  for (const CorePtr& w : windows) {
    if (w->closed || !w->webview) continue;
    auto it = w->listeners.find(event);
    if (it == w->listeners.end() || it->second.empty()) continue;
    webkit_web_view_evaluate_javascript(w->webview, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

Result<void> emit(const AppPtr& app, std::string_view event, std::string payload_json,
                  std::optional<std::string> target) {
  if (!is_valid_event_name(event))
    return std::unexpected("invalid event name \"" + std::string(event) +
                           "\": use letters, digits, \"-\", \"/\", \":\" and \"_\"");
  std::string name(event);
  std::string script = detail::delivery_script(event, payload_json);
  run_on_main(AppHandle{app}, [app, name = std::move(name), script = std::move(script),
                               target = std::move(target)] {
    deliver(*app, name, script, target ? &*target : nullptr);
  });
  return {};
}

// A call's arguments as they arrived, before they were parsed.
struct ArrivedArgs {
  char kind = 0;
  std::string_view body;       // "j": the JSON text
  JSCValue* object = nullptr;  // "o": the cloned object
};

// An event's payload as the JSON text it arrived in ("null" when absent).
// Passed on as text, it is never parsed into a tree and written out again,
// so its depth never reaches native recursion.
std::string payload_text(const ArrivedArgs& args) {
  constexpr std::string_view kNone = "null";
  if (args.kind == 'j') {
    auto text = detail::member_json_text(args.body, "payload");
    return std::string(text.value_or(kNone));
  }
  if (args.kind == 'o' && args.object) {
    ValueRef item(jsc_value_object_get_property(args.object, "payload"));
    if (jsc_value_is_undefined(item.v) || jsc_value_is_function(item.v)) return std::string(kNone);
    return json_of(item.v).value_or(std::string(kNone));
  }
  return std::string(kNone);
}

std::optional<std::string> target_label(const CommandRequest& req) {
  const auto* json = std::get_if<nlohmann::json>(&req.payload);
  if (!json || !json->is_object()) return std::nullopt;
  auto it = json->find("target");
  if (it == json->end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_object()) {
    auto label = it->find("label");
    if (label != it->end() && label->is_string()) return label->get<std::string>();
  }
  return std::nullopt;
}

// "plugin:event|..." calls, answered by the layer itself (on the main thread).
CommandReply event_command(const AppPtr& app, WindowCore& window, const CommandRequest& req,
                           const ArrivedArgs& arrived) {
  std::string_view op = std::string_view(req.name).substr(std::strlen("plugin:event|"));
  auto event = arg_string(req, "event");
  if (!event) return std::unexpected(event.error());
  if (op == "listen" || op == "unlisten") {
    if (!is_valid_event_name(*event))
      return std::unexpected("invalid event name \"" + *event + "\"");
    auto id = arg_opt_u64(req, op == "listen" ? "handler" : "eventId");
    if (!id) return std::unexpected(id.error());
    if (!*id)
      return std::unexpected("command " + req.name + " missing required key " +
                             (op == "listen" ? "handler" : "eventId"));
    if (op == "listen") {
      window.listeners[*event].insert(**id);
      return nlohmann::json(**id);
    }
    auto it = window.listeners.find(*event);
    if (it != window.listeners.end()) {
      it->second.erase(**id);
      if (it->second.empty()) window.listeners.erase(it);
    }
    return nullptr;
  }
  if (op == "emit") {
    auto sent = emit(app, *event, payload_text(arrived), std::nullopt);
    if (!sent) return std::unexpected(sent.error());
    return nullptr;
  }
  if (op == "emit_to") {
    auto target = target_label(req);
    if (!target) return std::unexpected("command " + req.name + " missing required key target");
    auto sent = emit(app, *event, payload_text(arrived), std::move(target));
    if (!sent) return std::unexpected(sent.error());
    return nullptr;
  }
  return std::unexpected(not_found(req.name));
}

std::optional<nlohmann::json> parse_json(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

// A cloned JS value as JSON, as JSON.stringify would give it. Primitives are
// taken directly (a long text is then converted once, never lexed); objects
// and arrays go through their JSON text.
std::optional<nlohmann::json> to_json(JSCValue* v) {
  if (jsc_value_is_null(v) || jsc_value_is_undefined(v)) return nlohmann::json(nullptr);
  if (jsc_value_is_string(v)) {
    return nlohmann::json(detail::js_string_text(v));
  }
  if (jsc_value_is_boolean(v)) return nlohmann::json(jsc_value_to_boolean(v) != FALSE);
  if (jsc_value_is_number(v)) {
    double d = jsc_value_to_double(v);
    if (!std::isfinite(d)) return nlohmann::json(nullptr);
    if (std::trunc(d) == d) {
      if (d >= 0 && d < 18446744073709551616.0)
        return nlohmann::json(static_cast<std::uint64_t>(d));
      if (d < 0 && d >= -9223372036854775808.0) return nlohmann::json(static_cast<std::int64_t>(d));
    }
    return nlohmann::json(d);
  }
  // Not expressible as JSON (a cycle, for example): none.
  auto text = json_of(v);
  if (!text) return std::nullopt;
  return parse_json(*text);
}

// The named arguments of a cloned plain object, property by property.
std::optional<nlohmann::json> object_to_json(JSCValue* v) {
  nlohmann::json out = nlohmann::json::object();
  gchar** names = jsc_value_object_enumerate_properties(v);
  bool ok = true;
  for (gchar** name = names; ok && name && *name; ++name) {
    ValueRef item(jsc_value_object_get_property(v, *name));
    if (jsc_value_is_undefined(item.v) || jsc_value_is_function(item.v)) continue;
    auto json = to_json(item.v);
    if (json)
      out[*name] = std::move(*json);
    else
      ok = false;
  }
  g_strfreev(names);
  if (!ok) return std::nullopt;
  return out;
}

// The payload of a call: JSON text ("j"), bytes written as a string of the
// code points 0 to 255 ("b"), or a cloned plain object of named arguments
// ("o", `object`).
std::optional<Payload> read_payload(char kind, std::string_view text, JSCValue* object) {
  if (kind == 'o') {
    if (!object || !jsc_value_is_object(object)) return std::nullopt;
    auto json = object_to_json(object);
    if (!json) return std::nullopt;
    return Payload{std::move(*json)};
  }
  if (kind == 'j') {
    auto json = parse_json(text);
    if (!json) return std::nullopt;
    return Payload{std::move(*json)};
  }
  if (kind != 'b') return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  const gchar* p = text.data();
  const gchar* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char(p);
    if (c > 0xFF) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(c));
    p = g_utf8_next_char(p);
  }
  return Payload{std::move(out)};
}

// The origin of the document the window shows, serialised as the page's
// location.origin gives it.
std::string shown_origin(const WindowCore& window) {
  if (window.origin_local) return std::string(detail::kLocalOrigin);
  if (window.origin_url) return window.origin_url->origin();
  return "null";
}

void refuse(WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_return_error_message(reply, "call refused");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const CorePtr& window = *static_cast<CorePtr*>(data);
  AppPtr app = window->app.lock();
  if (!app || window->closed) return FALSE;

  // A string (head and body), or [head, object]; anything else, or a wrong
  // key, goes no further.
  std::string text;
  std::optional<ValueRef> object;
  if (jsc_value_is_string(message)) {
    text = detail::js_string_text(message);
  } else if (jsc_value_is_array(message)) {
    ValueRef head(jsc_value_object_get_property_at_index(message, 0));
    if (!jsc_value_is_string(head.v)) return refuse(reply), TRUE;
    text = detail::js_string_text(head.v);
    object.emplace(jsc_value_object_get_property_at_index(message, 1));
  } else {
    return refuse(reply), TRUE;
  }
  auto head = detail::parse_call_head(text, app->invoke_key.size());
  if (!head || !same_key(head->key, app->invoke_key)) return refuse(reply), TRUE;
  if ((head->kind == 'o') != object.has_value()) return refuse(reply), TRUE;
  std::string cmd(head->command);

  // A call from a document other than the one committed now (the window has
  // moved on since it was sent) goes no further.
  if (head->origin != shown_origin(*window)) return refuse(reply), TRUE;

  Responder responder = make_responder(reply, cmd);

  // The check: the origin of the document this window shows, as the native
  // side knows it, and the window's label (also the label of its one webview).
  bool allowed = false;
  if (window->origin_local)
    allowed =
        command_allowed(app->manifest->grants, cmd, LocalOrigin{}, window->label, window->label);
  else if (window->origin_url)
    allowed = command_allowed(app->manifest->grants, cmd, *window->origin_url, window->label,
                              window->label);
  if (!allowed) {
    responder.reply(std::unexpected(acl_refusal(cmd)));
    return TRUE;
  }

  auto payload = read_payload(head->kind, head->body, object ? object->v : nullptr);
  if (!payload) {
    responder.reply(std::unexpected("invalid arguments for command " + cmd));
    return TRUE;
  }

  if (cmd.starts_with("plugin:")) {
    CommandRequest req{cmd, std::move(*payload), WindowHandle{window}, AppHandle{app}, Responder()};
    ArrivedArgs arrived{head->kind, head->body, object ? object->v : nullptr};
    responder.reply(cmd.starts_with("plugin:event|") ? event_command(app, *window, req, arrived)
                                                     : std::unexpected(not_found(cmd)));
    return TRUE;
  }

  CommandRequest req{cmd,
                     std::move(*payload),
                     WindowHandle{window},
                     AppHandle{app},
                     std::move(responder),
                     window->committed_uri};
  bool taken = app->handler && app->handler(std::move(req));
  if (!taken) req.responder.reply(std::unexpected(not_found(cmd)));
  return TRUE;
}

}  // namespace

namespace detail {

void forget_listeners(WindowCore& window) {
  window.listeners.clear();
}

void update_origin(WindowCore& window) {
  auto app = window.app.lock();
  window.origin_local = app && local_page_for(*app->manifest, window.committed_uri).has_value();
  window.origin_url.reset();
  if (window.origin_local) return;
  auto url = parse_url(window.committed_uri);
  if (url) window.origin_url = std::move(*url);
}

bool same_origin_as_shown(const WindowCore& window, std::string_view uri) {
  if (window.origin_local) return uri.starts_with(std::string(kLocalOrigin) + "/");
  if (!window.origin_url) return false;
  auto url = parse_url(uri);
  if (!url) return false;
  std::string origin = url->origin();
  return origin != "null" && origin == window.origin_url->origin();
}

void attach_bridge(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowCore>& window,
                   WebKitUserContentManager* manager) {
  std::string channel(kChannelName);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.c_str(),
                                                                         nullptr);
  std::string signal = "script-message-with-reply-received::" + channel;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), new CorePtr(window),
      [](gpointer data, GClosure*) { delete static_cast<CorePtr*>(data); }, GConnectFlags{});
  for (const std::string& source : app->page_api_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
}

}  // namespace detail

Result<void> emit_event(const AppHandle& app, std::string_view event,
                        const nlohmann::json& payload) {
  return emit(app.core, event, detail::json_text(payload), std::nullopt);
}

Result<void> emit_event(const AppHandle& app, std::string_view event,
                        const nlohmann::ordered_json& payload) {
  return emit(app.core, event, detail::json_text(payload), std::nullopt);
}

}  // namespace kavio::webview
