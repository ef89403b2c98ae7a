// Finding the signature sections of an AppImage's ELF header.
#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "common/errno_text.hpp"
#include "update/files.hpp"
#include "update/verify_internal.hpp"

namespace kavio::update {

namespace {

std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

constexpr std::uint32_t kShtNobits = 8;

}  // namespace

std::expected<AppImageSections, std::string> read_appimage_sections(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_text(errno));
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  unsigned char ident[64] = {};
  if (file_size < 52 || !read_exact_at(fd, 0, ident, file_size < 64 ? 52 : 64) ||
      std::memcmp(ident,
                  "\x7f"
                  "ELF",
                  4) != 0)
    return std::unexpected("not an ELF file");
  const bool is64 = ident[4] == 2;
  if ((ident[4] != 1 && !is64) || ident[5] != 1 || (is64 && file_size < 64))
    return std::unexpected("unsupported ELF format");
  const std::uint64_t shoff = is64 ? le(ident + 0x28, 8) : le(ident + 0x20, 4);
  const std::uint64_t shentsize = le(ident + (is64 ? 0x3A : 0x2E), 2);
  const std::uint64_t shnum = le(ident + (is64 ? 0x3C : 0x30), 2);
  const std::uint64_t shstrndx = le(ident + (is64 ? 0x3E : 0x32), 2);
  const std::uint64_t min_entry = is64 ? 64 : 40;
  if (shnum == 0 || shentsize < min_entry || shstrndx >= shnum || shoff > file_size ||
      shnum * shentsize > file_size - shoff)
    return std::unexpected("unreadable ELF section table");

  std::vector<unsigned char> table(shnum * shentsize);
  if (!read_exact_at(fd, shoff, table.data(), table.size()))
    return std::unexpected("unreadable ELF section table");
  struct Section {
    std::uint64_t name, type, offset, size;
  };
  auto section = [&](std::uint64_t i) {
    const unsigned char* s = table.data() + i * shentsize;
    if (is64) return Section{le(s, 4), le(s + 4, 4), le(s + 24, 8), le(s + 32, 8)};
    return Section{le(s, 4), le(s + 4, 4), le(s + 16, 4), le(s + 20, 4)};
  };
  const Section names = section(shstrndx);
  if (names.type == kShtNobits || names.offset > file_size ||
      names.size > file_size - names.offset || names.size > (16u << 20))
    return std::unexpected("unreadable ELF section names");
  std::string strtab(names.size, '\0');
  if (!read_exact_at(fd, names.offset, strtab.data(), strtab.size()))
    return std::unexpected("unreadable ELF section names");

  AppImageSections found;
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const Section s = section(i);
    if (s.name >= strtab.size()) continue;
    const std::string_view name(strtab.c_str() + s.name);
    std::optional<FileRange>* slot = name == ".sha256_sig" ? &found.signature
                                     : name == ".sig_key"  ? &found.key
                                                           : nullptr;
    if (slot == nullptr || s.type == kShtNobits) continue;
    if (slot->has_value()) return std::unexpected("duplicate section " + std::string(name));
    if (s.offset > file_size || s.size > file_size - s.offset)
      return std::unexpected("section " + std::string(name) + " lies outside the file");
    *slot = FileRange{s.offset, s.size};
  }
  return found;
}

}  // namespace kavio::update
