#include "bare_handler_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>

namespace kavio::webview::bench {

const std::string_view kLongTextScript = R"JS(
// 8 MiB of text: printable ASCII with some variety.
const unit = 'The quick brown fox jumps over the lazy dog 0123456789 ';
const s = unit.repeat(Math.ceil(8 * 1024 * 1024 / unit.length)).slice(0, 8 * 1024 * 1024);
)JS";

std::string long_text_line(std::string_view what, const std::vector<double>& ms) {
  std::string line = "8 MiB text calls (" + std::string(what) + ", ms):";
  for (double t : ms) line += " " + std::to_string(t);
  return line;
}

namespace {

// Called with the number of calls to time.
constexpr std::string_view kPageScript = R"JS(
const ch = window.webkit.messageHandlers.bare;
async function run(calls) {
  const times = [];
  for (let i = 0; i <= calls; i++) {
    const a = performance.now();
    const len = await ch.postMessage(s);
    if (i > 0) times.push(performance.now() - a);
    if (len !== s.length) throw new Error('length ' + len);
  }
  return times;
}
)JS";

int g_exit_code = 1;

// The plain handler: a text's length for a text; the page's report else.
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
  gchar* json = jsc_value_to_json(message, 0);
  auto report = nlohmann::json::parse(json ? json : "", nullptr, false);
  g_free(json);
  if (report.is_object() && report.contains("times") && report["times"].is_array()) {
    std::printf("%s\n", long_text_line("bare handler", report["times"]).c_str());
    g_exit_code = 0;
  } else {
    std::printf("bare handler bench failed: %s\n", report.dump().c_str());
  }
  gtk_main_quit();
  return TRUE;
}

}  // namespace

int run_bare_handler_bench(int calls) {
  gtk_init(nullptr, nullptr);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  std::string page = "<!doctype html><html><body><script>'use strict';";
  page.append(kLongTextScript).append(kPageScript);
  page.append("run(" + std::to_string(calls) +
              ").then((times) => ch.postMessage({ times }),"
              " (e) => ch.postMessage({ error: String(e) }));");
  page.append("</script></body></html>");
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://bare.invalid/");
  gtk_widget_show_all(window);
  gtk_main();
  return g_exit_code;
}

}  // namespace kavio::webview::bench
