// The per-user sign-in directory shared by the family's apps, its lock file
// and sign-out marker, the wall clock for time stamps, and the on/off switch.
#pragma once

#include <sys/types.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavio::signin {

inline constexpr std::chrono::nanoseconds SIGNIN_LOCK_WAIT = std::chrono::seconds(3);
inline constexpr std::chrono::nanoseconds STALE_LOCK_AGE = std::chrono::seconds(20);
inline constexpr std::chrono::nanoseconds LOCK_RETRY_DELAY = std::chrono::milliseconds(40);

inline constexpr std::string_view kLockFileName = "device.lock";
inline constexpr std::string_view kMarkerFileName = "signed-out-at";
inline constexpr std::string_view kDirPrefix = "kavio-signin-";

// The newest signed-out-at value this process has acted on; 0 at start.
extern std::atomic<std::int64_t> LAST_SEEN_SIGNOUT;

// Milliseconds since the Unix epoch, rounded down; 0 at or before the epoch.
std::int64_t now_unix_ms();
std::int64_t unix_ms_of(std::chrono::system_clock::time_point t);

// KAVIO_SIGNIN_DIR when non-empty; else $XDG_RUNTIME_DIR (or the temporary
// directory: $TMPDIR when non-empty, else /tmp) joined with "kavio-signin-"
// and the 8 hex digits of home_hash.
//
// A directory the environment names (KAVIO_SIGNIN_DIR, or the one under
// XDG_RUNTIME_DIR) is used as it is, links and permissions included; it is
// created private to the user when missing. The fallback in the temporary
// directory, whose name other users can predict, is used only when it is a
// real directory of this user; one of ours open to others is made private.
std::filesystem::path signin_dir();

// h = 0x84222325; per byte: h = (h ^ b) * 0x1B3, mod 2^32.
std::uint32_t home_hash(std::string_view bytes);

// The marker in `dir`, 0 on any failure (missing, not UTF-8, not a number).
std::int64_t read_signed_out_at(const std::filesystem::path& dir);
// The marker text's value: trimmed, optional sign, digits, in 64-bit range.
std::int64_t parse_signed_out_at(std::string_view text);

// Raises the marker to max(now, marker + 1). Call with the lock held.
// Every failure is ignored.
void bump_signed_out_at(const std::filesystem::path& dir);

struct LockError {
  enum class Kind { Busy, Io };
  Kind kind;
  std::string text;  // for Io: what could not be used and why
};

// The guard of a taken device.lock. Releasing removes the file only while it
// is still the one this holder created (same device, inode, modification
// time and content), so a holder overtaken as stale never removes the newer
// holder's lock.
class DeviceLock;
std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::nanoseconds wait);

class DeviceLock {
 public:
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }

  friend void release_device_lock(DeviceLock& lock);
  friend std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path&,
                                                                  std::chrono::nanoseconds);

 private:
  DeviceLock(std::filesystem::path path, dev_t dev, ino_t ino, std::int64_t mtime_ns,
             std::string content);

  std::filesystem::path path_;
  bool held_ = false;
  dev_t dev_{};
  ino_t ino_{};
  std::int64_t mtime_ns_ = 0;
  std::string content_;
};

// Exclusive creation of `dir`/device.lock, retried every LOCK_RETRY_DELAY
// until `wait` has passed (Busy). A file last written more than STALE_LOCK_AGE
// ago is removed and the creation tried again at once.
std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::nanoseconds wait);
void release_device_lock(DeviceLock& lock);

// More than STALE_LOCK_AGE between the file's last write and now; a time in
// the future is never stale.
bool lock_is_stale(std::chrono::system_clock::time_point last_write,
                   std::chrono::system_clock::time_point now);

// What tells one device.lock file from another.
struct LockFileId {
  dev_t dev{};
  ino_t ino{};
  std::int64_t mtime_ns = 0;  // last write time, nanoseconds since the epoch
};

// Removes `dir`/device.lock when it is still the file `judged` stale; a file
// that has replaced it meanwhile is left in place. False when the file could
// not be moved away (it is then still there).
bool remove_stale_lock(const std::filesystem::path& dir, const LockFileId& judged);

// False only when KAVIO_SHARED_SIGNIN, trimmed, is exactly "0". Read afresh.
bool shared_signin_enabled();

}  // namespace kavio::signin
