// The signature an AppImage carries in its ELF sections.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <glib.h>

#include "common/errno_text.hpp"
#include "common/fd_guard.hpp"
#include "update/files.hpp"
#include "update/verify.hpp"
#include "update/verify_internal.hpp"

namespace kavio::update {

namespace {

// Bounds the buffer that is allocated from a size the file itself states.
constexpr std::uint64_t kMaxSignatureSize = 1 << 20;

// Clears the part of one read chunk that lies in `range`; a section may straddle chunks, so each
// call clears just its share. A chunk of 500 bytes at offset 1000 and a range of 300 bytes at 1400
// give start 1400 and end 1500: 100 bytes from buf + 400.
void zero_overlap(char* buf, std::uint64_t buf_offset, std::size_t n,
                  const std::optional<FileRange>& range) {
  if (!range) return;
  const std::uint64_t start = std::max(buf_offset, range->offset);
  const std::uint64_t end = std::min(buf_offset + n, range->offset + range->size);
  // Without an overlap start is not below end, and the unsigned difference would wrap to a huge
  // length.
  if (start < end) std::memset(buf + (start - buf_offset), 0, end - start);
}

// Lower-case hex SHA-256 of the file with both signature sections zero-filled.
std::expected<std::string, std::string> digest_without_signature(int fd,
                                                                 const AppImageSections& s) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  std::vector<char> buf(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      g_checksum_free(sum);
      return std::unexpected(errno_text(errno));
    }
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    // Both sections are cleared before the chunk is hashed, since the signature was made when
    // neither had its content.
    zero_overlap(buf.data(), offset, n, s.signature);
    zero_overlap(buf.data(), offset, n, s.key);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(buf.data()), n);
    offset += n;
  }
  // The string belongs to the checksum, so it is copied before the checksum is freed.
  std::string hex = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return hex;
}

}  // namespace

// The signed data is the digest's text, 64 hex characters without a newline, not the file itself.
// Presence and size of the signature are settled first, so an unsigned file is refused before it
// is hashed in full.
std::expected<void, std::string> verify_appimage_signature(int fd,
                                                           const std::filesystem::path& work_dir,
                                                           const PublisherSettings& publisher) {
  auto sections = read_appimage_sections(fd);
  if (!sections)
    return std::unexpected(verify_failure("not an AppImage (" + sections.error() + ")"));
  if (!sections->signature || sections->signature->size == 0)
    return std::unexpected(verify_failure("the AppImage carries no embedded signature"));
  if (sections->signature->size > kMaxSignatureSize)
    return std::unexpected(verify_failure("the embedded signature is too large"));

  std::string signature(sections->signature->size, '\0');
  // A short read counts as failure, which also covers a section that reaches past the end of the
  // file.
  if (::pread(fd, signature.data(), signature.size(),
              static_cast<off_t>(sections->signature->offset)) !=
      static_cast<ssize_t>(signature.size()))
    return std::unexpected(verify_failure("the embedded signature cannot be read"));
  // Cuts the text at the first zero byte, so that padding is not handed on as part of the
  // signature. A section that begins with a zero byte becomes empty and counts as unsigned.
  signature.resize(std::strlen(signature.c_str()));
  if (signature.empty())
    return std::unexpected(verify_failure("the AppImage carries no embedded signature"));

  auto digest = digest_without_signature(fd, *sections);
  if (!digest) return std::unexpected(verify_failure(digest.error()));

  // Declared before the two files, so it is destroyed after them; its descriptor must stay open
  // until gpgv has finished.
  ScratchDir scratch;
  if (auto made = make_scratch_dir(work_dir, scratch); !made) return made;
  FdGuard sig{anonymous_file(scratch)};
  if (sig.fd < 0) return std::unexpected(verify_failure(errno_text(errno)));
  FdGuard digest_file{anonymous_file(scratch)};
  if (digest_file.fd < 0) return std::unexpected(verify_failure(errno_text(errno)));
  if (auto r = write_all(sig.fd, signature); !r) return std::unexpected(verify_failure(r.error()));
  if (auto r = write_all(digest_file.fd, *digest); !r)
    return std::unexpected(verify_failure(r.error()));
  return check_openpgp_signature(sig.fd, digest_file.fd, publisher.openpgp_keyring,
                                 publisher.openpgp_fingerprint, scratch.fd);
}

}  // namespace kavio::update
