// The origin signature of a Debian package.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/errno_text.hpp"
#include "common/fd_guard.hpp"
#include "update/verify.hpp"
#include "update/verify_internal.hpp"

namespace kavio::update {

namespace {

// A signature of exactly this size still passes; the limit bounds what is copied out for gpgv.
constexpr std::uint64_t kMaxSignatureSize = 1 << 20;

}  // namespace

// Accepts a single layout, so that each member of the package is either covered by the signature
// or is the signature. The three signed parts are then joined in a working file and checked with
// gpgv.
std::expected<void, std::string> verify_deb_origin(int fd, const std::filesystem::path& work_dir,
                                                   const PublisherSettings& publisher) {
  auto members = read_ar_members(fd);
  if (!members)
    return std::unexpected(verify_failure("not a Debian package (" + members.error() + ")"));

  // dpkg's order: debian-binary, control.tar.*, data.tar.*; then the signature.
  std::vector<FileRange> signed_parts;
  std::optional<FileRange> origin;
  for (const auto& m : *members) {
    // The number of parts stored so far decides which name may come next. With one stored only
    // control.tar.* fits, so a repeated debian-binary or an early data.tar.* falls through to the
    // refusal.
    const std::size_t next = signed_parts.size();
    if (next == 0 && m.name == "debian-binary") {
      signed_parts.push_back(m.data);
    } else if (next == 1 && m.name.starts_with("control.tar")) {
      signed_parts.push_back(m.data);
    } else if (next == 2 && m.name.starts_with("data.tar")) {
      signed_parts.push_back(m.data);
    } else if (m.name == "_gpgorigin" && !origin) {
      origin = m.data;
    } else {
      // The signature would not cover such a member, so its presence alone refuses the package. A
      // second "_gpgorigin" ends here too.
      return std::unexpected(verify_failure("unexpected package member \"" + m.name + "\""));
    }
  }
  if (signed_parts.size() != 3) return std::unexpected(verify_failure("incomplete Debian package"));
  if (!origin || origin->size == 0)
    return std::unexpected(verify_failure("the package carries no origin signature"));
  if (origin->size > kMaxSignatureSize)
    return std::unexpected(verify_failure("the origin signature is too large"));

  ScratchDir scratch;
  if (auto made = make_scratch_dir(work_dir, scratch); !made) return made;
  FdGuard sig{anonymous_file(scratch)};
  if (sig.fd < 0) return std::unexpected(verify_failure(errno_text(errno)));
  FdGuard data{anonymous_file(scratch)};
  if (data.fd < 0) return std::unexpected(verify_failure(errno_text(errno)));
  if (auto r = copy_range(fd, *origin, sig.fd); !r)
    return std::unexpected(verify_failure(r.error()));
  // Only the members' contents are joined, without ar headers or padding: parts of 4, 1000 and
  // 5000 bytes make 6004 bytes of signed data. Another order would give other data and fail the
  // check.
  for (const auto& part : signed_parts) {
    if (auto r = copy_range(fd, part, data.fd); !r)
      return std::unexpected(verify_failure(r.error()));
  }
  return check_openpgp_signature(sig.fd, data.fd, publisher.openpgp_keyring,
                                 publisher.openpgp_fingerprint, scratch.fd);
}

}  // namespace kavio::update
