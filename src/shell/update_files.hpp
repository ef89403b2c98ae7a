// The download directory and the file operations of the update commands.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavio::shell {

// "kavio-update" under the user's temporary directory (TMPDIR, else /tmp).
std::filesystem::path download_directory();

// Creates `dir` (and missing parents) and makes sure it is a real directory of
// this user, closed to others (0700), so that nobody else can put or swap files
// in it. Errors carry the operating system's text or name the problem.
std::expected<void, std::string> prepare_download_directory(const std::filesystem::path& dir);

// Creates `path` or empties an existing file (never following a link), with
// `mode` as its permissions, and closes it.
std::expected<void, std::string> create_empty_file(const std::filesystem::path& path,
                                                   unsigned mode);

// Opens an existing file for appending (not following a link, never creating
// it), writes `bytes` and closes it.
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

}  // namespace kavio::shell
