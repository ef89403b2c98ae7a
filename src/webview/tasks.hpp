// The asynchronous runtime: GLib thread pools for commands and blocking work.
#pragma once

#include <functional>
#include <future>

namespace kavio::webview {

// Runs `task` on a worker thread (asynchronous commands).
void spawn_task(std::function<void()> task);

// Runs `task` on the blocking pool (lock file, credential store, HTTP).
void spawn_blocking(std::function<void()> task);

// Runs `fn` on the blocking pool and waits for its result.
template <class F>
auto run_blocking(F fn) -> decltype(fn()) {
  using T = decltype(fn());
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  spawn_blocking([promise, fn = std::move(fn)]() mutable {
    if constexpr (std::is_void_v<T>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  return future.get();
}

}  // namespace kavio::webview
