// The asynchronous runtime: GLib thread pools for commands and blocking work.
#pragma once

#include <functional>

namespace kavio::webview {

// Runs `task` on a worker thread (asynchronous commands).
void spawn_task(std::function<void()> task);

// Runs `task` on the blocking pool (lock file, credential store, HTTP).
void spawn_blocking(std::function<void()> task);

}  // namespace kavio::webview
