// The webview framework layer on GTK 3 and WebKitGTK 4.1.
//
// This is the only part of the program that includes GTK or WebKit headers.
// Everything here is plain C++: handles that may be copied and used from any
// thread, window attribute records, the state map, events and the exit request.
// Operations requested off the main thread are queued to the GTK main loop; the
// ones that answer (the current address) block the caller until the loop answers.
#pragma once

#include <any>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavio::manifest {
struct ShellManifest;
}

namespace kavio::webview {

template <class T>
using Result = std::expected<T, std::string>;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// An external web address (already parsed and serialised) or an app-local page
// served from the manifest's embedded page store (for example "index.html").
struct ExternalLocation {
  std::string url;
};
struct LocalLocation {
  std::string path;
};
using Location = std::variant<ExternalLocation, LocalLocation>;

struct WindowAttributes {
  std::string label;
  Location location = LocalLocation{"index.html"};
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool resizable = true;
  // Main-frame initialization scripts, run at document start before the page's own.
  std::vector<std::string> init_scripts;
};

struct CommandRequest;

namespace detail {
struct AppCore;
struct WindowCore;
}  // namespace detail

// A running application. Copyable; valid from any thread.
struct AppHandle {
  std::shared_ptr<detail::AppCore> core;
};

// A labelled window with its one webview. Copyable; valid from any thread.
// Operations fail with an error text once the window or the loop is gone.
struct WindowHandle {
  std::shared_ptr<detail::WindowCore> core;
};

// ---- application ------------------------------------------------------------

using SetupHook = std::function<Result<void>(const AppHandle&)>;

// Builds the application from the manifest, the command handler (see
// command.hpp) and the setup hook.
Result<AppHandle> build_app(std::shared_ptr<const manifest::ShellManifest> manifest,
                            std::function<bool(CommandRequest&&)> handler, SetupHook setup);

// Runs the GTK main loop on the calling (main) thread; the setup hook runs on
// its first iteration. Never returns: ends the process with the loop's exit code
// (0 when none was requested; 101 after "Failed to setup app: ...").
[[noreturn]] void run_app(const AppHandle& app);

// Asks the loop to end with `code`; callable from any thread.
void request_exit(const AppHandle& app, int code);

// Runs `fn` on the main thread: at once when called there, else queued.
void run_on_main(const AppHandle& app, std::function<void()> fn);

bool on_main_thread();

const manifest::ShellManifest& app_manifest(const AppHandle& app);

// ---- managed state ----------------------------------------------------------

// Registers a value of type T; an existing value of that type stays and the new
// one is dropped (returns false then).
bool manage_state(const AppHandle& app, std::type_index type, std::shared_ptr<void> value);
std::shared_ptr<void> find_state(const AppHandle& app, std::type_index type);

template <class T>
bool manage(const AppHandle& app, std::shared_ptr<T> value) {
  return manage_state(app, typeid(T), std::move(value));
}
template <class T>
std::shared_ptr<T> state(const AppHandle& app) {
  return std::static_pointer_cast<T>(find_state(app, typeid(T)));
}

// ---- events -----------------------------------------------------------------

// Delivers `payload` to every page listening for `event` in every webview.
// Event names: letters, digits, "-", "/", ":" and "_"; others are an error.
Result<void> emit_event(const AppHandle& app, std::string_view event,
                        const nlohmann::json& payload);
// The same with the payload's object keys in the order they were inserted.
Result<void> emit_event(const AppHandle& app, std::string_view event,
                        const nlohmann::ordered_json& payload);

// ---- windows ----------------------------------------------------------------

// Creates a window. Labels are unique: the label is reserved at once, so a
// second creation with a label in use fails at once. From the main thread the
// window exists on return; from another thread its creation is queued.
Result<WindowHandle> create_window(const AppHandle& app, WindowAttributes attributes);
std::optional<WindowHandle> find_window(const AppHandle& app, std::string_view label);

const std::string& window_label(const WindowHandle& w);
AppHandle window_app(const WindowHandle& w);

// Queued operations: they fail at once only when the window or the loop is gone.
Result<void> window_show(const WindowHandle& w);
Result<void> window_focus(const WindowHandle& w);
Result<void> window_maximize(const WindowHandle& w);
Result<void> window_unmaximize(const WindowHandle& w);
Result<void> window_set_fullscreen(const WindowHandle& w, bool on);
Result<void> window_set_inner_size(const WindowHandle& w, LogicalSize size);
Result<void> window_center(const WindowHandle& w);
Result<void> window_close(const WindowHandle& w);
Result<void> window_set_decorations(const WindowHandle& w, bool on);
Result<void> window_navigate(const WindowHandle& w, std::string url);
Result<void> window_clear_browsing_data(const WindowHandle& w);

// The webview's current address; blocks a caller off the main thread until the
// loop answers.
Result<std::string> window_current_url(const WindowHandle& w);

// Window events: `handler` runs on the main thread each time the window gains focus.
Result<void> window_on_focus(const WindowHandle& w, std::function<void()> handler);

// Load failures of the main frame, mapped to the web error status numbers
// (0 unknown, 1 certificate common name incorrect, 2 certificate expired,
// 3 client certificate, 4 revoked, 5 certificate invalid, 6 server unreachable,
// 7 timeout, 8 invalid server response, 9 connection aborted, 10 connection
// reset, 11 disconnected, 12 cannot connect, 13 host name not resolved,
// 14 operation cancelled, 15 redirect failed, 16 unexpected error,
// 17 authentication required, 18 proxy authentication required).
// A main-frame reply with an HTTP status of 400 or more is a failed load with
// status 0: the reply is not shown, and the handler is told once.
// Registering a handler also turns WebKit's own error page off for the window.
// `handler` runs on the main thread with the status and the failed address.
using LoadFailedHandler = std::function<void(int web_error_status, const std::string& failed_url)>;
Result<void> window_on_load_failed(const WindowHandle& w, LoadFailedHandler handler);

// Shows `html` as the page for `failed_url` (an error page in place of the one
// that failed to load). Main thread or queued.
Result<void> window_show_error_html(const WindowHandle& w, std::string html,
                                    std::string failed_url);

}  // namespace kavio::webview
