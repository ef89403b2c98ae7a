#include "update/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <glib.h>

#include "common/errno_text.hpp"
#include "common/fd_guard.hpp"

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
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.fd, 0700) != 0) return failed(errno);
  return {};
}

std::expected<std::filesystem::path, std::string> user_download_directory(
    const std::filesystem::path& temp_dir, std::filesystem::path& own) {
  if (!own.empty() && prepare_download_directory(own)) return own;
  const std::filesystem::path usual = temp_dir / ("kavio-update-" + std::to_string(::geteuid()));
  auto prepared = prepare_download_directory(usual);
  if (prepared) return usual;
  if (!prepared.error().held) return std::unexpected(prepared.error().text);
  // mkdtemp makes the directory 0700 and ours; its name cannot be taken first.
  std::string pattern = usual.string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_text(errno));
  own = pattern;
  return own;
}

std::expected<void, std::string> create_empty_file(const std::filesystem::path& path,
                                                   unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::expected<void, std::string> result;
  if (::fchmod(fd, mode) != 0) result = std::unexpected(errno_text(errno));
  if (::close(fd) != 0 && result) result = std::unexpected(errno_text(errno));
  return result;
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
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
