#include "update/private_copy.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/errno_text.hpp"
#include "common/fd_guard.hpp"
#include "update/files.hpp"
#include "update/verify_internal.hpp"

namespace kavio::update {

namespace {

std::unexpected<CopyFailure> incomplete(std::string text) {
  return std::unexpected(CopyFailure{true, std::move(text)});
}
std::unexpected<CopyFailure> copy_failed(std::string text) {
  return std::unexpected(CopyFailure{false, std::move(text)});
}

}  // namespace

PrivateCopy::~PrivateCopy() {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::expected<void, CopyFailure> make_private_copy(const std::filesystem::path& download,
                                                   std::uint64_t size, unsigned mode,
                                                   PrivateCopy& copy) {
  if (auto chain = resolve_private_chain(download.parent_path()); !chain)
    return copy_failed(chain.error());
  // Not blocking: a FIFO put in the file's place must not stall the main thread.
  auto opened = open_own_file(download, O_RDONLY);
  if (!opened) return incomplete(opened.error());
  FdGuard in{*opened};
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return incomplete(errno_text(errno));
  if (static_cast<std::uint64_t>(st.st_size) != size) return incomplete("the download changed");

  std::string pattern = (download.parent_path() / ".install-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return copy_failed(errno_text(errno));
  copy.dir = pattern;
  copy.file = copy.dir / download.filename();
  FdGuard out{
      ::open(copy.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return copy_failed(errno_text(errno));
  if (auto copied = copy_range(in.fd, FileRange{0, size}, out.fd); !copied) {
    if (::fstat(in.fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) != size)
      return incomplete(copied.error());
    return copy_failed(copied.error());
  }
  char extra = 0;
  if (::pread(in.fd, &extra, 1, static_cast<off_t>(size)) != 0)
    return incomplete("the download changed");
  if (::fsync(out.fd) != 0 || ::fchmod(out.fd, mode) != 0) return copy_failed(errno_text(errno));
  // The same file again, read-only (a file open for writing cannot be run),
  // through the descriptor rather than its name.
  const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
  copy.fd.fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (copy.fd.fd < 0) return copy_failed(errno_text(errno));
  const int closed = ::close(out.fd);
  out.fd = -1;
  if (closed != 0) return copy_failed(errno_text(errno));
  return {};
}

}  // namespace kavio::update
