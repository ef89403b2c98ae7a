// Reading the member table of a Unix ar archive.
#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <charconv>

#include "common/errno_text.hpp"
#include "update/files.hpp"
#include "update/verify_internal.hpp"

namespace kavio::update {

namespace {

// Header fields are padded on the right with spaces: "123" followed by blanks gives "123", and an
// all-blank field gives an empty string.
std::string trim_right(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

}  // namespace

// Walks from header to header and records where each member's data lies, without reading the data.
std::expected<std::vector<ArMember>, std::string> read_ar_members(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_text(errno));
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  char magic[8];
  if (file_size < 8 || !read_exact_at(fd, 0, magic, 8) || std::string_view(magic, 8) != "!<arch>\n")
    return std::unexpected("not an ar archive");
  std::vector<ArMember> members;
  std::uint64_t pos = 8;
  while (pos < file_size) {
    char header[60];
    // Subtracting cannot wrap, since the loop holds pos below file_size.
    if (file_size - pos < 60 || !read_exact_at(fd, pos, header, 60))
      return std::unexpected("truncated ar member header");
    const std::string_view h(header, 60);
    if (h.substr(58, 2) != "`\n") return std::unexpected("damaged ar member header");
    std::string name = trim_right(h.substr(0, 16));
    // A name such as "a.o/" loses its closing slash, while a lone "/" is kept.
    if (name.size() > 1 && name.back() == '/') name.pop_back();
    const std::string size_text = trim_right(h.substr(48, 10));
    std::uint64_t size = 0;
    const auto parsed =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    // The whole field must be digits: "12x" stops at the x and is refused.
    if (size_text.empty() || parsed.ec != std::errc() ||
        parsed.ptr != size_text.data() + size_text.size())
      return std::unexpected("damaged ar member size");
    pos += 60;
    if (size > file_size - pos) return std::unexpected("truncated ar member");
    members.push_back(ArMember{std::move(name), FileRange{pos, size}});
    // Data is padded to an even length, so a size of 5 advances by 6. If the last member has no
    // padding byte, pos ends one past file_size and the loop still stops.
    pos += size + (size & 1);
  }
  return members;
}

}  // namespace kavio::update
