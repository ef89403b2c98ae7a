// The copy of a finished download that is verified and started. The download
// file itself stays writable by every running copy of the program (each may
// begin the same name), so the installer that is checked and handed on is a
// read-only copy in a directory of its own that nothing else writes to. The
// copy is checked and started through one open descriptor, so no name is
// looked up between the check and the start of an installer run by itself.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "common/fd_guard.hpp"

namespace kavio::update {

// Why no copy was made. `incomplete`: the download is gone or no longer holds
// `size` bytes; otherwise the copy itself failed.
struct CopyFailure {
  bool incomplete = false;
  std::string text;
};

// The copy's directory; removed with its content at the end unless kept.
struct PrivateCopy {
  std::filesystem::path dir;
  std::filesystem::path file;
  FdGuard fd;  // the copy, open read-only
  PrivateCopy() = default;
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  ~PrivateCopy();
  // Leaves the copy where it is: the started installer (or the package tool
  // opened for it after this program has gone) still reads it.
  void keep() { dir.clear(); }
};

// Copies the `size` bytes of `download` (a regular file of this user's own
// with one link, else incomplete) into a fresh directory ".install-XXXXXX"
// (0700) next to it, under the download's own name, created anew (never
// through a link), flushed to disk and left read-only with `mode` (0400, or
// 0500 for an installer that is run itself). The download's directory must
// pass resolve_private_chain.
std::expected<void, CopyFailure> make_private_copy(const std::filesystem::path& download,
                                                   std::uint64_t size, unsigned mode,
                                                   PrivateCopy& copy);

}  // namespace kavio::update
