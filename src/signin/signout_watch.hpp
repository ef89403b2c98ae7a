// The signed-out-elsewhere watch of window "main": when another app of the
// family signs out (the sign-out marker rises above the value this process last
// acted on), clear this app's browsing data and show the panel's sign-in again.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "webview/app.hpp"

namespace kavio::signin {

inline constexpr std::chrono::nanoseconds SIGNOUT_WATCH_INTERVAL = std::chrono::milliseconds(1500);

inline constexpr std::string_view kSignedOutElsewhereLine =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

// What each trigger keeps: window "main" and its own copy of the panel address.
struct SignoutWatchCapture {
  webview::WindowHandle window;
  std::string panel_address;
};

// The window operations the check needs. The program's form wraps a
// WindowHandle (watched_window); tests pass their own.
struct WatchedWindow {
  std::function<void()> clear_browsing_data;             // result ignored
  std::function<bool(const std::string& url)> navigate;  // accepted?
  std::function<bool()> answers;                         // current-address query succeeds?
};

WatchedWindow watched_window(const webview::WindowHandle& window);

// Acts once per newer marker in `dir`: records it in LAST_SEEN_SIGNOUT, logs,
// clears the browsing data and navigates to the panel address (when it parses).
// False tells the watcher to stop: the navigation was refused, or the window no
// longer answers.
bool check_signed_out_elsewhere(const WatchedWindow& window, const std::string& panel_address,
                                const std::filesystem::path& dir);
// The same for window "main" in signin_dir(), computed afresh.
bool check_signed_out_elsewhere(const webview::WindowHandle& window,
                                const std::string& panel_address);

// Runs on the main thread each time the window gains focus.
void signout_focus_hook(const SignoutWatchCapture& capture);

// Every `interval`, runs `check` until it answers false. The first check comes
// one interval after the start.
void run_signout_watch(const std::function<bool()>& check, std::chrono::nanoseconds interval);

// The watcher thread's body: run_signout_watch with the capture's check.
void signout_watch_thread(SignoutWatchCapture capture);

// When the shared sign-in is on: registers the focus hook on window "main" (an
// error of the registration is ignored) and starts the detached watcher
// thread. The error is the system's text when the thread cannot be started.
std::expected<void, std::string> start_signout_triggers(const webview::WindowHandle& main_window,
                                                        const std::string& panel_address);

}  // namespace kavio::signin
