#include "shared-signin/directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include <glib.h>

#include "common/regular_file.hpp"
#include "shared-signin/text.hpp"

namespace kavio::signin {

std::atomic<std::int64_t> LAST_SEEN_SIGNOUT{0};

namespace {

std::string_view env_view(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

// Creates `dir` and its missing parents; new directories are private to the
// user. Returns 0 or the errno of the failure.
int make_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return 0;
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (const int err = make_dirs(parent); err != 0) return err;
  }
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
    if (std::filesystem::is_directory(dir, ec)) return 0;
    return ENOTDIR;
  }
  return errno;
}

std::string errno_text(int err) {
  return std::strerror(err);
}

// The computed sign-in directory when neither KAVIO_SIGNIN_DIR nor
// XDG_RUNTIME_DIR names its place: it then lies in the shared temporary
// directory under a name every user can predict.
std::optional<std::filesystem::path> temp_fallback_dir() {
  if (!env_view("KAVIO_SIGNIN_DIR").empty() || !env_view("XDG_RUNTIME_DIR").empty()) {
    return std::nullopt;
  }
  return signin_dir();
}

// Why a sign-in directory may not be used, or nullopt when it may. A
// directory the environment names is used as it is. The fallback in the
// temporary directory could have been made by another user first: it must be
// a real directory (no link) of this user, and one of ours that others may
// write to is made private.
std::optional<std::string> distrust_reason(const std::filesystem::path& dir) {
  if (temp_fallback_dir() != dir) return std::nullopt;
  const std::string name = "sign-in directory " + dir.string();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if ((err == ELOOP || err == ENOTDIR) && ::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return name + " is a symbolic link";
    }
    return name + ": " + errno_text(err);
  }
  struct stat st {};
  std::optional<std::string> reason;
  if (::fstat(fd, &st) != 0) {
    reason = name + ": " + errno_text(errno);
  } else if (st.st_uid != ::geteuid()) {
    reason = name + " belongs to another user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(fd, 0700) != 0) {
    reason = name + " is open to other users: " + errno_text(errno);
  }
  ::close(fd);
  return reason;
}

// Opens an existing file of the directory without following a link and
// without blocking (a FIFO at the name): a regular file, and in the fallback
// directory one of this user's own with one link. Anything else there was put
// in by someone else (before the directory was made private) and is never
// read or written. -1 otherwise, errno ENOENT when there is no such entry.
int open_usable(const std::filesystem::path& path, int flags, bool fallback) {
  return open_regular_file(path, flags, /*own_only=*/fallback);
}

// Reads the whole file; nullopt when it cannot be opened or read, or is not
// usable (open_usable).
std::optional<std::string> read_file(const std::filesystem::path& path, bool fallback) {
  const int fd = open_usable(path, O_RDONLY, fallback);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Writes `data` in full unless the system refuses; returns how many bytes
// were written.
std::size_t write_all(int fd, std::string_view data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

// The marker's value in a directory already found usable.
std::int64_t read_marker(const std::filesystem::path& dir, bool fallback) {
  const auto content = read_file(dir / kMarkerFileName, fallback);
  return content ? parse_signed_out_at(*content) : 0;
}

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::chrono::system_clock::time_point mtime_point(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

std::uint32_t home_hash(std::string_view bytes) {
  std::uint32_t h = 0x84222325u;
  for (const char c : bytes) {
    h = (h ^ static_cast<unsigned char>(c)) * 0x1B3u;
  }
  return h;
}

std::filesystem::path signin_dir() {
  if (const auto own = env_view("KAVIO_SIGNIN_DIR"); !own.empty()) {
    return std::filesystem::path(std::string(own));
  }
  std::filesystem::path base;
  if (const auto runtime = env_view("XDG_RUNTIME_DIR"); !runtime.empty()) {
    base = std::string(runtime);
  } else {
    // TMPDIR when set, else /tmp: the rule the family's other programs share.
    base = g_get_tmp_dir();
  }
  std::string_view home = env_view("HOME");
  if (!text::is_utf8(home)) home = {};
  char name[16];
  std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(home_hash(home)));
  return base / (std::string(kDirPrefix) + name);
}

std::int64_t parse_signed_out_at(std::string_view raw) {
  if (!text::is_utf8(raw)) return 0;
  std::string_view s = text::trim_unicode_space(raw);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63
               : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t magnitude = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return 0;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - d) / 10) return 0;
    magnitude = magnitude * 10 + d;
  }
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  if (distrust_reason(dir)) return 0;
  return read_marker(dir, temp_fallback_dir() == dir);
}

void bump_signed_out_at(const std::filesystem::path& dir) {
  (void)make_dirs(dir);
  if (distrust_reason(dir)) return;
  const bool fallback = temp_fallback_dir() == dir;
  const std::int64_t current = read_marker(dir, fallback);
  const std::int64_t next_after =
      current == std::numeric_limits<std::int64_t>::max() ? current : current + 1;
  const std::int64_t value = std::max(now_unix_ms(), next_after);
  const auto path = dir / kMarkerFileName;
  int fd = open_usable(path, O_WRONLY, fallback);
  if (fd >= 0) {
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return;
    }
  } else {
    // In the fallback directory, whatever else is at the name (a link, a
    // FIFO, another user's file or a hard link to one) was put there by
    // someone else: the holder of the lock replaces it.
    if (errno != ENOENT && (!fallback || ::unlink(path.c_str()) != 0)) return;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
  }
  (void)write_all(fd, std::to_string(value) + "\n");
  ::close(fd);
}

bool lock_is_stale(std::chrono::system_clock::time_point last_write,
                   std::chrono::system_clock::time_point now) {
  if (last_write > now) return false;
  return now - last_write > STALE_LOCK_AGE;
}

DeviceLock::DeviceLock(std::filesystem::path path, dev_t dev, ino_t ino, std::int64_t mtime,
                       std::string content)
    : path_(std::move(path)),
      held_(true),
      dev_(dev),
      ino_(ino),
      mtime_ns_(mtime),
      content_(std::move(content)) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, false)),
      dev_(other.dev_),
      ino_(other.ino_),
      mtime_ns_(other.mtime_ns_),
      content_(std::move(other.content_)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
    dev_ = other.dev_;
    ino_ = other.ino_;
    mtime_ns_ = other.mtime_ns_;
    content_ = std::move(other.content_);
  }
  return *this;
}

DeviceLock::~DeviceLock() {
  release_device_lock(*this);
}

void release_device_lock(DeviceLock& lock) {
  if (!lock.held_) return;
  lock.held_ = false;
  // Remove the file only while it is still the one this holder created: a
  // holder overtaken as stale leaves the newer holder's file alone.
  struct stat st {};
  if (::lstat(lock.path_.c_str(), &st) != 0) return;
  if (st.st_dev != lock.dev_ || st.st_ino != lock.ino_ || mtime_ns(st) != lock.mtime_ns_) return;
  const auto content = read_file(lock.path_, false);
  if (!content || *content != lock.content_) return;
  (void)::unlink(lock.path_.c_str());
}

bool remove_stale_lock(const std::filesystem::path& dir, const LockFileId& judged) {
  // Another waiter may have judged the same file, removed it and created its
  // own since: removing by path could take that fresh lock away. The file is
  // moved aside under a name of this thread's own first, and put back when
  // it is not the one judged stale.
  static std::atomic<std::uint64_t> counter{0};
  const auto path = dir / kLockFileName;
  const auto aside = dir / (std::string(kLockFileName) + ".stale." + std::to_string(::getpid()) +
                            "." + std::to_string(counter.fetch_add(1)));
  if (::rename(path.c_str(), aside.c_str()) != 0) return errno == ENOENT;
  struct stat st {};
  const bool same = ::lstat(aside.c_str(), &st) == 0 && st.st_dev == judged.dev &&
                    st.st_ino == judged.ino && mtime_ns(st) == judged.mtime_ns;
  if (!same) {
    // Someone's fresh lock: back in place, unless a newer holder has created
    // device.lock meanwhile, who then keeps it.
    [[maybe_unused]] const int relinked = ::link(aside.c_str(), path.c_str());
  }
  (void)::unlink(aside.c_str());
  return true;
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::nanoseconds wait) {
  const int made = make_dirs(dir);
  if (auto reason = distrust_reason(dir)) {
    return std::unexpected(LockError{LockError::Kind::Io, std::move(*reason)});
  }
  if (made != 0) {
    return std::unexpected(
        LockError{LockError::Kind::Io,
                  "cannot create sign-in directory " + dir.string() + ": " + errno_text(made)});
  }
  const bool fallback = temp_fallback_dir() == dir;
  const auto start = std::chrono::steady_clock::now();
  const auto path = dir / kLockFileName;
  const std::string content = std::to_string(::getpid()) + "\n";
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // A failed or short write still leaves the lock taken; the release
      // compares against exactly the bytes that reached the file.
      const std::size_t written = write_all(fd, content);
      struct stat opened {};
      const bool known = ::fstat(fd, &opened) == 0;
      ::close(fd);
      if (!known) {
        // Without its identity the file could not be told apart from a newer
        // holder's at release; give it back and try again.
        (void)::unlink(path.c_str());
        continue;
      }
      // Some file systems set the last write time only at close, so the
      // identity kept for the release is read after it.
      struct stat closed {};
      if (::lstat(path.c_str(), &closed) != 0) {
        if (errno == ENOENT) continue;  // removed in between: not ours any more
        closed = opened;
      }
      if (closed.st_dev != opened.st_dev || closed.st_ino != opened.st_ino) continue;
      return DeviceLock(path, closed.st_dev, closed.st_ino, mtime_ns(closed),
                        content.substr(0, written));
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST) {
      return std::unexpected(LockError{LockError::Kind::Io,
                                       "cannot create " + path.string() + ": " + errno_text(err)});
    }
    struct stat st {};
    const bool seen = ::lstat(path.c_str(), &st) == 0;
    // In the fallback directory a device.lock that is not a regular file of
    // this user's own was put there by someone else, whatever its time says;
    // no holder of ours made it, so it goes at once.
    const bool foreign = seen && fallback && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid());
    if (seen && (foreign || lock_is_stale(mtime_point(st), std::chrono::system_clock::now()))) {
      if (remove_stale_lock(dir, LockFileId{st.st_dev, st.st_ino, mtime_ns(st)})) continue;
      // A stale file that cannot be moved away counts as held: the wait below
      // still bounds the loop.
    }
    if (std::chrono::steady_clock::now() - start >= wait) {
      return std::unexpected(LockError{LockError::Kind::Busy, {}});
    }
    std::this_thread::sleep_for(LOCK_RETRY_DELAY);
  }
}

bool shared_signin_enabled() {
  const char* raw = std::getenv("KAVIO_SHARED_SIGNIN");
  if (!raw) return true;
  const std::string_view value(raw);
  if (!text::is_utf8(value)) return true;
  return text::trim_unicode_space(value) != "0";
}

}  // namespace kavio::signin
