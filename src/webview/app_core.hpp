// The layer's inner records behind AppHandle and WindowHandle.
//
// Fields marked "main thread" are touched only on the GTK main thread; the
// others are guarded by the app's mutex or are atomics.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

#include "common/url.hpp"
#include "manifest/shell_manifest.hpp"
#include "webview/app.hpp"
#include "webview/command.hpp"

namespace kavio::webview::detail {

// The scheme that serves the manifest's embedded pages, and its one host.
inline constexpr std::string_view kLocalScheme = "kavio";
inline constexpr std::string_view kLocalOrigin = "kavio://localhost";
// The script message channel the page-API script posts to.
inline constexpr std::string_view kChannelName = "kavio";

struct WindowCore {
  std::weak_ptr<AppCore> app;
  std::string label;
  std::atomic<bool> closed{false};  // destroyed, or creation failed

  // main thread
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  std::string committed_uri;      // the address of the document now shown
  bool origin_local = false;      // that document is one of the app's embedded pages
  std::optional<Url> origin_url;  // else its parsed address (none: nothing may call)
  std::vector<std::function<void()>> focus_handlers;
  LoadFailedHandler load_failed;
  // The address of a main-frame error reply turned away as a failed load: the
  // load WebKit then reports as interrupted is that same failure, told already.
  std::optional<std::string> refused_reply_uri;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;  // event -> ids
  int min_width = 0, min_height = 0;  // the window's minimum inner size
  // An inner size asked for that the window has not reached yet: until it does,
  // centring places the window at this size rather than at its old one.
  std::optional<std::pair<int, int>> pending_size;
  // Full screen and maximised as the window system last said. A size asked for
  // in either state waits until the window system has restored the window: GTK
  // would otherwise measure it without the title bar it draws itself or with
  // the margins of the state it is leaving, and keep that size afterwards.
  bool fullscreen = false;
  bool maximized = false;
  std::optional<std::pair<int, int>> size_after_restore;
  // Browsing-data clears not yet finished, and the load asked for meanwhile.
  int clears_in_flight = 0;
  std::optional<std::string> load_after_clear;
};

struct AppCore {
  std::weak_ptr<AppCore> self;
  std::shared_ptr<const manifest::ShellManifest> manifest;
  CommandHandler handler;
  SetupHook setup;
  std::thread::id main_thread;
  std::string invoke_key;                     // hex, 256 bits of the system random source
  std::vector<std::string> page_api_scripts;  // with the key filled in
  WebKitWebContext* context = nullptr;
  GMainLoop* loop = nullptr;

  std::atomic<bool> loop_running{false};
  std::atomic<bool> loop_gone{false};
  std::atomic<bool> exit_requested{false};
  std::atomic<int> exit_code{0};

  std::mutex mutex;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows;  // reserved labels
  std::map<std::type_index, std::shared_ptr<void>> states;
};

// Runs `fn` on the main loop later (always queued, default priority).
void post_to_main(std::function<void()> fn);

// Main thread: builds the GTK window and webview of a reserved window.
Result<void> realise_window(const std::shared_ptr<AppCore>& app,
                            const std::shared_ptr<WindowCore>& window, WindowAttributes attributes);

// Main thread: the bridge's wiring of one new webview's content manager.
void attach_bridge(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowCore>& window,
                   WebKitUserContentManager* manager);

// Main thread: the local page scheme, registered once on the app's web context.
void register_local_scheme(const std::shared_ptr<AppCore>& app);
// The embedded page for a local address, or none (not ours, or not in the store).
std::optional<std::string_view> local_page_for(const manifest::ShellManifest& manifest,
                                               std::string_view uri);
std::string local_uri(std::string_view path);

// Main thread: a window's document changed; its listeners are gone.
void forget_listeners(WindowCore& window);

}  // namespace kavio::webview::detail
