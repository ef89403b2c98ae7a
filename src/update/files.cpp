#include "update/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <glib.h>

#include "common/errno_text.hpp"
#include "common/fd_guard.hpp"
#include "common/regular_file.hpp"

namespace kavio::update {

bool read_exact_at(int fd, std::uint64_t offset, void* buf, std::size_t n) {
  auto* out = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::filesystem::path temporary_directory() {
  return std::filesystem::path(g_get_tmp_dir());
}

std::expected<std::filesystem::path, std::string> resolve_private_chain(
    const std::filesystem::path& dir) {
  char* resolved = ::realpath(dir.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(path_text(dir) + ": " + errno_text(errno));
  const std::filesystem::path real(resolved);
  std::free(resolved);
  for (std::filesystem::path at = real;; at = at.parent_path()) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0)
      return std::unexpected(path_text(at) + ": " + errno_text(errno));
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
      return std::unexpected(path_text(at) + " belongs to another user");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
      return std::unexpected(path_text(at) + " may be changed by other users (no sticky bit)");
    if (at == at.root_path() || !at.has_relative_path()) break;
  }
  return real;
}

std::expected<void, DirectoryRefusal> prepare_download_directory(const std::filesystem::path& dir) {
  const auto failed = [](int error) {
    return std::unexpected(DirectoryRefusal{false, errno_text(error)});
  };
  const auto held = [&dir](std::string_view why) {
    return std::unexpected(
        DirectoryRefusal{true, "download directory " + path_text(dir) + " " + std::string(why)});
  };
  std::error_code ec;
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(DirectoryRefusal{false, ec.message()});
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
  // The temporary directory is shared: the directory must be ours and no link.
  FdGuard fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (fd.fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR) return held("is not a real directory");
    return failed(error);
  }
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return failed(errno);
  if (st.st_uid != ::geteuid()) return held("belongs to another user");
  // Whatever others put in while they could write here stays out of use.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return held("has been open to other users");
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.fd, 0700) != 0) return failed(errno);
  return {};
}

std::expected<std::filesystem::path, std::string> user_download_directory(
    const std::filesystem::path& temp_dir, std::filesystem::path& own) {
  if (!own.empty() && prepare_download_directory(own)) return own;
  std::error_code ec;
  std::filesystem::create_directories(temp_dir, ec);
  if (ec) return std::unexpected(ec.message());
  // Another user who may rename entries on the way could swap the whole
  // download directory between the check of an installer and its start.
  auto base = resolve_private_chain(temp_dir);
  if (!base)
    return std::unexpected("the temporary directory " + path_text(temp_dir) +
                           " is not safe for downloads: " + base.error());
  const std::filesystem::path usual = *base / ("kavio-update-" + std::to_string(::geteuid()));
  auto prepared = prepare_download_directory(usual);
  if (prepared) return usual;
  if (!prepared.error().held) return std::unexpected(prepared.error().text);
  // mkdtemp makes the directory 0700 and ours; its name cannot be taken first.
  std::string pattern = usual.string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_text(errno));
  own = pattern;
  return own;
}

std::expected<int, std::string> open_own_file(const std::filesystem::path& path, int flags) {
  const int fd = open_regular_file(path, flags, /*own_only=*/true);
  if (fd >= 0) return fd;
  if (errno == EPERM)
    return std::unexpected(path_text(path) + " is not a regular file of this user's own");
  return std::unexpected(errno_text(errno));
}

std::expected<void, std::string> create_empty_file(const std::filesystem::path& path,
                                                   unsigned mode) {
  // Another running copy of the program may create or empty the same name at
  // the same moment: a lost race is tried again.
  for (int attempt = 0;; ++attempt) {
    FdGuard fd;
    if (auto own = open_own_file(path, O_WRONLY); own) {
      fd.fd = *own;
      if (::ftruncate(fd.fd, 0) != 0) return std::unexpected(errno_text(errno));
    } else {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_text(errno));
      fd.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd.fd < 0) {
        if (errno == EEXIST && attempt < 3) continue;
        return std::unexpected(errno_text(errno));
      }
    }
    if (::fchmod(fd.fd, mode) != 0) return std::unexpected(errno_text(errno));
    const int closed = ::close(fd.fd);
    fd.fd = -1;
    if (closed != 0) return std::unexpected(errno_text(errno));
    return {};
  }
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> append_to_file(const std::filesystem::path& path,
                                                std::string_view bytes) {
  auto opened = open_own_file(path, O_WRONLY | O_APPEND);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  auto result = write_all(fd, bytes);
  if (::close(fd) != 0 && result) result = std::unexpected(errno_text(errno));
  return result;
}

std::expected<std::uint64_t, std::string> file_size_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

std::string path_text(const std::filesystem::path& path) {
  gchar* valid = g_utf8_make_valid(path.c_str(), -1);
  std::string text(valid);
  g_free(valid);
  return text;
}

}  // namespace kavio::update
