#include "bare_handler_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace kavio::webview::bench {

const std::string_view kLongTextScript = R"JS(
// 8 MiB of text: printable ASCII with some variety.
const unit = 'The quick brown fox jumps over the lazy dog 0123456789 ';
const s = unit.repeat(Math.ceil(8 * 1024 * 1024 / unit.length)).slice(0, 8 * 1024 * 1024);
)JS";

namespace {

// The page answers each turn with a report: the call's time, or -1.
constexpr std::string_view kPageScript = R"JS(
const ch = window.webkit.messageHandlers.bare;
window.bareTurn = async () => {
  const a = performance.now();
  const len = await ch.postMessage(s);
  const ms = performance.now() - a;
  ch.postMessage({ ms: len === s.length ? ms : -1 });
};
ch.postMessage(s).then(() => ch.postMessage({ ready: true }));
)JS";

struct Bare {
  WebKitWebView* view = nullptr;
  bool ready = false;
  std::function<void(double)> done;  // the turn asked for
};
Bare g_bare;

void start_turn() {
  webkit_web_view_evaluate_javascript(g_bare.view, "bareTurn();", -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

double number_member(JSCValue* report, const char* name) {
  JSCValue* member = jsc_value_object_get_property(report, name);
  double value = jsc_value_is_number(member) ? jsc_value_to_double(member) : -1;
  g_object_unref(member);
  return value;
}

// The plain handler: a text's length for a text; the page's reports else.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
  if (jsc_value_is_string(message)) {
    gchar* text = jsc_value_to_string(message);
    auto length = static_cast<double>(text ? std::strlen(text) : 0);
    g_free(text);
    JSCValue* answer = jsc_value_new_number(jsc_value_get_context(message), length);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
  }
  if (!jsc_value_is_object(message)) return TRUE;
  if (jsc_value_object_has_property(message, "ready")) {
    g_bare.ready = true;
    if (g_bare.done) start_turn();
  } else if (auto done = std::exchange(g_bare.done, nullptr)) {
    done(number_member(message, "ms"));
  }
  return TRUE;
}

}  // namespace

void open_bare_handler_window() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_bare.view = WEBKIT_WEB_VIEW(view);
  std::string page = "<!doctype html><html><body><script>'use strict';";
  page.append(kLongTextScript).append(kPageScript).append("</script></body></html>");
  webkit_web_view_load_html(g_bare.view, page.c_str(), "http://bare.invalid/");
  gtk_widget_show_all(window);
}

void take_bare_handler_turn(std::function<void(double ms)> done) {
  g_bare.done = std::move(done);
  if (g_bare.ready) start_turn();
}

}  // namespace kavio::webview::bench
