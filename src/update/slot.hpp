// The one download in progress, shared by the update commands, behind a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace kavio::update {

struct PendingDownload {
  std::filesystem::path path;  // the installer file being written
  std::uint64_t total = 0;     // size announced by the page; 0 when none
  std::uint64_t received = 0;  // bytes appended since the download began
};

// A mutex around an optional download. When a body run under the lock fails
// unexpectedly (an exception escapes), the slot is poisoned: that call fails
// with the exception's text and every later call with "state poisoned".
class UpdateSlot {
 public:
  // Runs `fn(std::optional<PendingDownload>&)` under the lock. `fn` returns a
  // std::expected<T, std::string>, which is passed on.
  template <class F>
  auto with_lock(F&& fn) -> std::invoke_result_t<F, std::optional<PendingDownload>&> {
    using R = std::invoke_result_t<F, std::optional<PendingDownload>&>;
    std::lock_guard lock(mutex_);
    if (poisoned_) return R(std::unexpect, "state poisoned");
    try {
      return std::forward<F>(fn)(content_);
    } catch (const std::exception& e) {
      poisoned_ = true;
      return R(std::unexpect, e.what());
    } catch (...) {
      poisoned_ = true;
      return R(std::unexpect, "state poisoned");
    }
  }

  // Once an installer has been started, its file is what the system installs
  // (a .deb is read by the desktop's handler after this program has gone), so
  // no further download may write to it.
  void mark_installer_started() { installer_started_ = true; }
  bool installer_started() const { return installer_started_; }

  // The process's own download directory, once the user's usual one turned out
  // to be held by someone else; empty until then. Only the begin command uses
  // it, on the main thread.
  std::filesystem::path& own_download_directory() { return own_download_directory_; }

 private:
  std::atomic<bool> installer_started_{false};
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<PendingDownload> content_;
  std::filesystem::path own_download_directory_;
};

}  // namespace kavio::update
