// The download directory and the file operations of the update commands.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavio::update {

// The user's temporary directory (TMPDIR, else /tmp).
std::filesystem::path temporary_directory();

// Checks that nobody but this user (and root) can rename or replace entries
// on the way to `dir`: `dir` and every directory above it, links resolved,
// must belong to root or to this user and, where others may write to it,
// carry the sticky bit. Returns the resolved path, or why it is unsafe.
std::expected<std::filesystem::path, std::string> resolve_private_chain(
    const std::filesystem::path& dir);

// Why a directory cannot serve as the download directory. `held` tells a name
// that someone else holds (another owner, a link, no directory) from a failure
// of the operating system.
struct DirectoryRefusal {
  bool held = false;
  std::string text;
};

// Creates `dir` (and missing parents) and makes sure it is a real directory of
// this user that nobody else can put or swap files in: a directory of ours that
// others could write to is refused as held (what they put there stays out of
// use), one they could only read is closed to them (0700).
std::expected<void, DirectoryRefusal> prepare_download_directory(const std::filesystem::path& dir);

// The download directory of this user under `temp_dir`: "kavio-update-<uid>",
// prepared as above. A temporary directory that fails resolve_private_chain is
// refused with a text saying why. The temporary directory is shared with other
// users, who may hold that name first; then the process uses a fresh directory
// "kavio-update-<uid>-XXXXXX" of its own, which `own` keeps for later calls.
std::expected<std::filesystem::path, std::string> user_download_directory(
    const std::filesystem::path& temp_dir, std::filesystem::path& own);

// Opens an existing file with `flags` without following a link and without
// blocking (a FIFO at the name), and makes sure it is a regular file of this
// user with one link. Fails with the system's text, or a text naming `path`
// for anything else found there.
std::expected<int, std::string> open_own_file(const std::filesystem::path& path, int flags);

// Creates `path` or empties an existing file of this user, with `mode` as its
// permissions, and closes it. Anything else at the name (a link, a FIFO,
// another user's file, a hard link) is removed and the file created anew,
// so `path` must lie in a directory only this user can write to.
std::expected<void, std::string> create_empty_file(const std::filesystem::path& path,
                                                   unsigned mode);

// Opens an existing file of this user for appending (as open_own_file, never
// creating it), writes `bytes` and closes it.
std::expected<void, std::string> append_to_file(const std::filesystem::path& path,
                                                std::string_view bytes);

// The file's size, following links.
std::expected<std::uint64_t, std::string> file_size_of(const std::filesystem::path& path);

// The path as UTF-8 text, invalid parts replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// Reads exactly `n` bytes at `offset`; false on an error or a short file.
bool read_exact_at(int fd, std::uint64_t offset, void* buf, std::size_t n);

}  // namespace kavio::update
