/*
 * Runs the two ends of a benchmark baseline that talk over a pair of pipes. In the child process a
 * page sends a long text to a plain handler and the timings go out on stdout. In the parent each
 * requested turn queues a callback and writes one byte, and each timing line read back completes
 * the oldest callback. Lines carry no identifier, so the match rests on both sides keeping the
 * order.
 */
#include "bare_handler_window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace kavio::webview::bench {

// The unit has 55 characters, so ceil(8388608 / 55) = 152521 copies make 8388655, and the slice
// cuts that to exactly 8388608. Being ASCII, the text has as many UTF-8 bytes as JavaScript units,
// which lets a byte count be compared with s.length.
const std::string_view kLongTextScript = R"JS(
// 8 MiB of text: printable ASCII with some variety.
const unit = 'The quick brown fox jumps over the lazy dog 0123456789 ';
const s = unit.repeat(Math.ceil(8 * 1024 * 1024 / unit.length)).slice(0, 8 * 1024 * 1024);
)JS";

namespace {

// ---- the bare window's process ----------------------------------------------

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
  bool in_turn = false;
  int turns_asked = 0;
};
Bare g_bare;

// Starts at most one turn. Requests that arrive before the page is ready, or during a turn, stay
// in turns_asked until on_message calls this again.
void next_turn() {
  if (!g_bare.ready || g_bare.in_turn || g_bare.turns_asked == 0) return;
  --g_bare.turns_asked;
  g_bare.in_turn = true;
  webkit_web_view_evaluate_javascript(g_bare.view, "bareTurn();", -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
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
    std::printf("ready\n");
  } else {
    JSCValue* ms = jsc_value_object_get_property(message, "ms");
    std::printf("%.3f\n", jsc_value_is_number(ms) ? jsc_value_to_double(ms) : -1.0);
    g_object_unref(ms);
    g_bare.in_turn = false;
  }
  // Stdout is a pipe here and therefore fully buffered; without the flush the parent would keep
  // waiting for a line already printed.
  std::fflush(stdout);
  next_turn();
  return TRUE;
}

gboolean on_stdin(gint fd, GIOCondition, gpointer) {
  char asked[64];
  ssize_t n = read(fd, asked, sizeof asked);
  if (n <= 0) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  // Only the number of bytes matters: a read that returns 3 adds three turns, which then run one
  // after another.
  g_bare.turns_asked += static_cast<int>(n);
  next_turn();
  return G_SOURCE_CONTINUE;
}

// ---- the bridge's side --------------------------------------------------------

struct Client {
  int to_bare = -1;
  GIOChannel* from_bare = nullptr;
  std::deque<std::function<void(double)>> waiting;
};
Client g_client;

// Answers everything queued with -1. Each callback is popped before it runs, so it never finds
// itself still at the front.
void fail_waiting() {
  while (!g_client.waiting.empty()) {
    auto done = std::move(g_client.waiting.front());
    g_client.waiting.pop_front();
    done(-1);
  }
}

gboolean on_bare_output(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
  // End of file and errors both land here: no more answers can be read, so the waiting callbacks
  // fail and the watch goes away.
  if (status != G_IO_STATUS_NORMAL) {
    g_free(line);
    fail_waiting();
    return G_SOURCE_REMOVE;
  }
  std::string text(line);
  g_free(line);
  // The "ready" line answers no turn, so it must not consume a callback.
  if (text.starts_with("ready") || g_client.waiting.empty()) return G_SOURCE_CONTINUE;
  auto done = std::move(g_client.waiting.front());
  g_client.waiting.pop_front();
  done(std::strtod(text.c_str(), nullptr));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run_bare_handler_process() {
  gtk_init(nullptr, nullptr);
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
  // The text script comes first because the page script uses its `s` as soon as it runs. The
  // handler is already registered by now, so the page finds its channel.
  page.append(kLongTextScript).append(kPageScript).append("</script></body></html>");
  webkit_web_view_load_html(g_bare.view, page.c_str(), "http://bare.invalid/");
  gtk_widget_show_all(window);
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin,
                nullptr);
  gtk_main();
  return 0;
}

bool start_bare_handler_process(const char* program, const char* bare_argument) {
  const gchar* argv[] = {program, bare_argument, nullptr};
  int from_bare = -1;
  GError* error = nullptr;
  // Only stdin and stdout become pipes; the child's stderr stays the parent's, so its messages
  // remain visible.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT,
                                nullptr, nullptr, nullptr, &g_client.to_bare, &from_bare, nullptr,
                                &error)) {
    std::fprintf(stderr, "cannot start the bare handler's process: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  g_client.from_bare = g_io_channel_unix_new(from_bare);
  g_io_channel_set_close_on_unref(g_client.from_bare, TRUE);
  g_io_add_watch(g_client.from_bare, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                 on_bare_output, nullptr);
  return true;
}

void take_bare_handler_turn(std::function<void(double ms)> done) {
  // Queued before the write, so that a failed write also answers this callback. That failure
  // answers all earlier waiting turns with -1 too.
  g_client.waiting.push_back(std::move(done));
  if (g_client.to_bare < 0 || write(g_client.to_bare, "t", 1) != 1) fail_waiting();
}

}  // namespace kavio::webview::bench
