// Windows: creation from attributes, lookup by label, and the operations that
// any thread may request (carried out on the main loop).
#include <algorithm>
#include <cstdio>
#include <future>

#include "webview/app_core.hpp"
#include "webview/bridge_internal.hpp"
#include "webview/event_name.hpp"
#include "webview/load_error.hpp"

namespace kavio::webview {

namespace {

using detail::AppCore;
using detail::WindowCore;
using CorePtr = std::shared_ptr<WindowCore>;

std::string gone_text(const WindowCore& w) {
  return "window \"" + w.label + "\" is closed";
}
const std::string kLoopGone = "the event loop has ended";

// A strong window reference owned by a signal connection.
gpointer hold(const CorePtr& core) {
  return new CorePtr(core);
}
void release(gpointer data, GClosure*) {
  delete static_cast<CorePtr*>(data);
}
WindowCore& held(gpointer data) {
  return **static_cast<CorePtr*>(data);
}

void on_destroyed(GtkWidget*, gpointer data) {
  WindowCore& w = held(data);
  w.closed = true;
  w.window = nullptr;
  w.webview = nullptr;
  w.listeners.clear();
  auto app = w.app.lock();
  if (!app) return;
  bool last = false;
  {
    std::lock_guard lock(app->mutex);
    auto it = app->windows.find(w.label);
    if (it != app->windows.end() && it->second.get() == &w) app->windows.erase(it);
    last = app->windows.empty();
  }
  // The loop ends when the last window has closed.
  if (last && app->loop_running) g_main_loop_quit(app->loop);
}

// Restored by the window system: now the size asked for meanwhile.
bool apply_size_after_restore(WindowCore& w) {
  if (w.fullscreen || w.maximized || !w.size_after_restore) return false;
  const auto [width, height] = *w.size_after_restore;
  w.size_after_restore.reset();
  gtk_window_resize(w.window, width, height);
  return true;
}

gboolean on_configured(GtkWidget*, GdkEventConfigure*, gpointer data) {
  WindowCore& w = held(data);
  if (apply_size_after_restore(w)) return FALSE;
  if (w.pending_size) {
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    if (std::pair(width, height) == *w.pending_size) w.pending_size.reset();
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  WindowCore& w = held(data);
  w.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  w.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  // Copy: a handler may register another one.
  auto handlers = held(data).focus_handlers;
  for (auto& h : handlers) h();
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  WindowCore& w = held(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: its origin is what the command check uses from now on.
  const char* uri = webkit_web_view_get_uri(view);
  w.committed_uri = uri ? uri : "";
  detail::update_origin(w);
  detail::forget_listeners(w);
}

// Same-document navigations (history, fragments) change the address without a
// new load and never leave the document's origin. The address of a navigation
// that has only started may be announced here too: only an address of the same
// origin as the shown document is taken, and the calling-page origin itself
// changes only when a new document is committed.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  WindowCore& w = held(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || w.committed_uri.empty() || w.committed_uri == uri) return;
  if (detail::same_origin_as_shown(w, uri)) w.committed_uri = uri;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
  WindowCore& w = held(data);
  if (!w.load_failed) return FALSE;
  if (error && error->domain == WEBKIT_POLICY_ERROR &&
      error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE &&
      w.refused_reply_uri && failing_uri && *w.refused_reply_uri == failing_uri) {
    w.refused_reply_uri.reset();
    return TRUE;
  }
  int status = error ? detail::web_error_status(error->domain, error->code) : 0;
  auto handler = w.load_failed;
  handler(status, failing_uri ? failing_uri : "");
  return TRUE;
}

gboolean on_load_failed_tls(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                            GTlsCertificateFlags flags, gpointer data) {
  WindowCore& w = held(data);
  if (!w.load_failed) return FALSE;
  auto handler = w.load_failed;
  handler(detail::web_error_status_for_tls(flags), failing_uri ? failing_uri : "");
  return TRUE;
}

// WebKit shows a server's error reply (HTTP 4xx, 5xx) as the page. Where a
// handler takes the window's load failures, the main frame's error reply is a
// failed load instead: it is turned away unshown, and the handler is told once,
// with the reply's address. Subframes and subresources keep their replies.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  WindowCore& w = held(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !w.load_failed) return FALSE;
  auto* reply = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(reply)) return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(reply);
  auto status = detail::web_error_status_for_http(webkit_uri_response_get_status_code(response));
  if (!status) return FALSE;
  const char* uri = webkit_uri_response_get_uri(response);
  std::string failed_url = uri ? uri : "";
  w.refused_reply_uri = failed_url;
  webkit_policy_decision_ignore(decision);
  auto handler = w.load_failed;
  handler(*status, failed_url);
  return TRUE;
}

void load_location(WebKitWebView* view, const Location& location) {
  if (const auto* ext = std::get_if<ExternalLocation>(&location))
    webkit_web_view_load_uri(view, ext->url.c_str());
  else
    webkit_web_view_load_uri(view,
                             detail::local_uri(std::get<LocalLocation>(location).path).c_str());
}

bool valid_label(std::string_view label) {
  return is_valid_event_name(label);
}

void forget_reservation(AppCore& app, const WindowCore& w) {
  std::lock_guard lock(app.mutex);
  auto it = app.windows.find(w.label);
  if (it != app.windows.end() && it->second.get() == &w) app.windows.erase(it);
}

// Runs `op` on the main thread with the live window; fails at once only when
// the window or the loop is gone.
Result<void> queue_op(const WindowHandle& handle, std::function<void(WindowCore&)> op) {
  CorePtr core = handle.core;
  if (!core) return std::unexpected(std::string("no window"));
  auto app = core->app.lock();
  if (!app || app->loop_gone) return std::unexpected(kLoopGone);
  if (core->closed) return std::unexpected(gone_text(*core));
  run_on_main(AppHandle{app}, [core, op = std::move(op)] {
    if (!core->closed && core->window) op(*core);
  });
  return {};
}

GtkWidget* as_widget(WindowCore& w) {
  return GTK_WIDGET(w.window);
}

}  // namespace

namespace detail {

Result<void> realise_window(const std::shared_ptr<AppCore>& app, const CorePtr& core,
                            WindowAttributes a) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  attach_bridge(app, core, manager);
  for (const std::string& source : a.init_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->context,
                                            "user-content-manager", manager, nullptr));
  g_object_unref(manager);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(window);
  gtk_window_set_title(gw, a.title.c_str());
  if (a.inner_size.width >= 1 && a.inner_size.height >= 1)
    gtk_window_set_default_size(gw, static_cast<int>(a.inner_size.width),
                                static_cast<int>(a.inner_size.height));
  if (a.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(a.min_inner_size->width);
    hints.min_height = static_cast<int>(a.min_inner_size->height);
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
    core->min_width = hints.min_width;
    core->min_height = hints.min_height;
  }
  gtk_window_set_resizable(gw, a.resizable);
  gtk_window_set_decorated(gw, a.decorations);
  gtk_window_set_focus_on_map(gw, a.focused);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  core->window = gw;
  core->webview = view;
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroyed), hold(core), release,
                        GConnectFlags{});
  g_signal_connect_data(window, "configure-event", G_CALLBACK(on_configured), hold(core), release,
                        GConnectFlags{});
  g_signal_connect_data(window, "window-state-event", G_CALLBACK(on_window_state), hold(core),
                        release, GConnectFlags{});
  g_signal_connect_data(window, "focus-in-event", G_CALLBACK(on_focus_in), hold(core), release,
                        GConnectFlags{});
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), hold(core), release,
                        GConnectFlags{});
  g_signal_connect_data(view, "notify::uri", G_CALLBACK(on_uri_changed), hold(core), release,
                        GConnectFlags{});
  g_signal_connect_data(view, "load-failed", G_CALLBACK(on_load_failed), hold(core), release,
                        GConnectFlags{});
  g_signal_connect_data(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls),
                        hold(core), release, GConnectFlags{});
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), hold(core), release,
                        GConnectFlags{});

  load_location(view, a.location);
  gtk_widget_show(GTK_WIDGET(view));
  if (a.maximized) gtk_window_maximize(gw);
  if (a.visible) gtk_widget_show(window);
  if (a.focused) gtk_widget_grab_focus(GTK_WIDGET(view));
  return {};
}

}  // namespace detail

Result<WindowHandle> create_window(const AppHandle& app, WindowAttributes attributes) {
  auto core = app.core;
  if (!valid_label(attributes.label))
    return std::unexpected("invalid window label \"" + attributes.label +
                           "\": use letters, digits, \"-\", \"/\", \":\" and \"_\"");
  if (core->loop_gone) return std::unexpected(kLoopGone);
  auto window = std::make_shared<WindowCore>();
  window->app = core;
  window->label = attributes.label;
  {
    std::lock_guard lock(core->mutex);
    if (!core->windows.try_emplace(window->label, window).second)
      return std::unexpected("a window labelled \"" + window->label + "\" already exists");
  }
  if (on_main_thread()) {
    auto made = detail::realise_window(core, window, std::move(attributes));
    if (!made) {
      window->closed = true;
      forget_reservation(*core, *window);
      return std::unexpected(made.error());
    }
  } else {
    detail::post_to_main([core, window, attributes = std::move(attributes)]() mutable {
      auto made = detail::realise_window(core, window, std::move(attributes));
      if (!made) {
        window->closed = true;
        forget_reservation(*core, *window);
        std::fprintf(stderr, "window \"%s\" could not be created: %s\n", window->label.c_str(),
                     made.error().c_str());
      }
    });
  }
  return WindowHandle{window};
}

std::optional<WindowHandle> find_window(const AppHandle& app, std::string_view label) {
  std::lock_guard lock(app.core->mutex);
  auto it = app.core->windows.find(label);
  if (it == app.core->windows.end()) return std::nullopt;
  return WindowHandle{it->second};
}

const std::string& window_label(const WindowHandle& w) {
  return w.core->label;
}

AppHandle window_app(const WindowHandle& w) {
  return AppHandle{w.core->app.lock()};
}

Result<void> window_show(const WindowHandle& w) {
  return queue_op(w, [](WindowCore& c) { gtk_widget_show(as_widget(c)); });
}

Result<void> window_focus(const WindowHandle& w) {
  return queue_op(w, [](WindowCore& c) {
    gtk_window_present(c.window);
    gtk_widget_grab_focus(GTK_WIDGET(c.webview));
  });
}

Result<void> window_maximize(const WindowHandle& w) {
  return queue_op(w, [](WindowCore& c) { gtk_window_maximize(c.window); });
}

Result<void> window_unmaximize(const WindowHandle& w) {
  return queue_op(w, [](WindowCore& c) { gtk_window_unmaximize(c.window); });
}

Result<void> window_set_fullscreen(const WindowHandle& w, bool on) {
  return queue_op(w, [on](WindowCore& c) {
    if (on)
      gtk_window_fullscreen(c.window);
    else
      gtk_window_unfullscreen(c.window);
  });
}

Result<void> window_set_inner_size(const WindowHandle& w, LogicalSize size) {
  if (!(size.width >= 1 && size.height >= 1 && size.width <= 1e5 && size.height <= 1e5))
    return std::unexpected(std::string("invalid window size"));
  return queue_op(w, [size](WindowCore& c) {
    const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    if (c.fullscreen || c.maximized)
      c.size_after_restore = std::pair(width, height);
    else
      gtk_window_resize(c.window, width, height);
    // The window manager answers later; the size it will reach respects the minimum.
    std::pair target(std::max(width, c.min_width), std::max(height, c.min_height));
    int now_width = 0, now_height = 0;
    gtk_window_get_size(c.window, &now_width, &now_height);
    if (target == std::pair(now_width, now_height))
      c.pending_size.reset();
    else
      c.pending_size = target;
  });
}

Result<void> window_center(const WindowHandle& w) {
  return queue_op(w, [](WindowCore& c) {
    GtkWidget* widget = as_widget(c);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                              : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int now_width = 0, now_height = 0;
    gtk_window_get_size(c.window, &now_width, &now_height);
    auto [width, height] = c.pending_size.value_or(std::pair(now_width, now_height));
    if (gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      // The frame is what is centred: the inner size plus the decorations.
      if (frame.width > 0 && frame.height > 0) {
        width += std::max(0, frame.width - now_width);
        height += std::max(0, frame.height - now_height);
      }
    }
    gtk_window_move(c.window, area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
  });
}

Result<void> window_close(const WindowHandle& w) {
  return queue_op(w, [](WindowCore& c) { gtk_window_close(c.window); });
}

Result<void> window_set_decorations(const WindowHandle& w, bool on) {
  return queue_op(w, [on](WindowCore& c) { gtk_window_set_decorated(c.window, on); });
}

Result<void> window_navigate(const WindowHandle& w, std::string url) {
  return queue_op(w, [url = std::move(url)](WindowCore& c) {
    // After a clear of the browsing data the load waits for the clear to end,
    // so the page never comes back with what was just cleared.
    if (c.clears_in_flight > 0)
      c.load_after_clear = url;
    else
      webkit_web_view_load_uri(c.webview, url.c_str());
  });
}

Result<void> window_clear_browsing_data(const WindowHandle& w) {
  CorePtr core = w.core;
  return queue_op(w, [core](WindowCore& c) {
    WebKitWebContext* context = webkit_web_view_get_context(c.webview);
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
    ++c.clears_in_flight;
    webkit_website_data_manager_clear(
        data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user) {
          std::unique_ptr<CorePtr> held_core(static_cast<CorePtr*>(user));
          WindowCore& done = **held_core;
          (void)webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                         result, nullptr);
          if (--done.clears_in_flight > 0 || !done.load_after_clear) return;
          std::string url = std::move(*done.load_after_clear);
          done.load_after_clear.reset();
          if (!done.closed && done.webview) webkit_web_view_load_uri(done.webview, url.c_str());
        },
        new CorePtr(core));
  });
}

Result<std::string> window_current_url(const WindowHandle& w) {
  CorePtr core = w.core;
  if (!core) return std::unexpected(std::string("no window"));
  auto app = core->app.lock();
  if (!app || app->loop_gone) return std::unexpected(kLoopGone);
  auto read = [](WindowCore& c) -> Result<std::string> {
    if (c.closed || !c.webview) return std::unexpected(gone_text(c));
    if (!c.committed_uri.empty()) return c.committed_uri;
    const char* uri = webkit_web_view_get_uri(c.webview);
    return std::string(uri ? uri : "");
  };
  if (on_main_thread()) return read(*core);
  if (core->closed) return std::unexpected(gone_text(*core));
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  detail::post_to_main([core, promise, read] { promise->set_value(read(*core)); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    // The queued request was dropped without running: the loop is gone.
    return std::unexpected(kLoopGone);
  }
}

Result<void> window_on_focus(const WindowHandle& w, std::function<void()> handler) {
  return queue_op(
      w, [handler = std::move(handler)](WindowCore& c) { c.focus_handlers.push_back(handler); });
}

Result<void> window_on_load_failed(const WindowHandle& w, LoadFailedHandler handler) {
  return queue_op(w, [handler = std::move(handler)](WindowCore& c) { c.load_failed = handler; });
}

Result<void> window_show_error_html(const WindowHandle& w, std::string html,
                                    std::string failed_url) {
  return queue_op(w, [html = std::move(html), failed_url = std::move(failed_url)](WindowCore& c) {
    webkit_web_view_load_alternate_html(c.webview, html.c_str(), failed_url.c_str(), nullptr);
  });
}

}  // namespace kavio::webview
