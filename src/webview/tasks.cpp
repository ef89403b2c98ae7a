// Two GLib thread pools: workers for asynchronous commands, and a larger one
// for blocking work so that slow I/O never starves the commands.
#include "webview/tasks.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

namespace kavio::webview {

namespace {

void run_task(gpointer data, gpointer) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  try {
    (*task)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "a background task failed: %s\n", e.what());
  }
}

GThreadPool* make_pool(int threads) {
  GError* error = nullptr;
  GThreadPool* pool = g_thread_pool_new(run_task, nullptr, threads, FALSE, &error);
  if (pool == nullptr) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", error ? error->message : "unknown");
    std::fflush(nullptr);
    std::_Exit(101);
  }
  return pool;
}

GThreadPool* worker_pool() {
  static GThreadPool* pool =
      make_pool(static_cast<int>(std::max(4u, std::thread::hardware_concurrency())));
  return pool;
}

GThreadPool* blocking_pool() {
  static GThreadPool* pool = make_pool(64);
  return pool;
}

void push(GThreadPool* pool, std::function<void()> task) {
  g_thread_pool_push(pool, new std::function<void()>(std::move(task)), nullptr);
}

}  // namespace

void spawn_task(std::function<void()> task) {
  push(worker_pool(), std::move(task));
}

void spawn_blocking(std::function<void()> task) {
  push(blocking_pool(), std::move(task));
}

}  // namespace kavio::webview
