// OpenPGP signature checks with gpgv, and the working files they need.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "common/child_process.hpp"
#include "common/errno_text.hpp"
#include "update/files.hpp"
#include "update/verify_internal.hpp"

namespace kavio::update {

namespace {

// The words are views into `line`, so its text must outlive them. A run of blanks separates only
// once: "a  b" gives two words.
std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const auto start = line.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    const auto end = line.find(' ', start);
    words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    pos = end == std::string_view::npos ? line.size() : end;
  }
  return words;
}

}  // namespace

// "ab 1f" becomes "AB1F". Other characters are kept, so a setting with a stray character matches
// no key instead of being shortened into another value.
std::string normalize_fingerprint(std::string_view fingerprint) {
  std::string out;
  for (char c : fingerprint) {
    if (c == ' ' || c == '\t') continue;
    out.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

GpgvStatus parse_gpgv_status(std::string_view status) {
  GpgvStatus result;
  std::size_t pos = 0;
  while (pos < status.size()) {
    auto end = status.find('\n', pos);
    if (end == std::string_view::npos) end = status.size();
    const std::string_view line = status.substr(pos, end - pos);
    pos = end + 1;
    const auto words = split_blanks(line);
    // Lines without gpgv's status prefix are skipped, as is a prefix with no keyword.
    if (words.size() < 2 || words[0] != "[GNUPG:]") continue;
    const std::string_view keyword = words[1];
    if (keyword == "VALIDSIG" && words.size() >= 3) {
      GoodSignature sig{normalize_fingerprint(words[2]), ""};
      // Words 0 and 1 are prefix and keyword, so the primary key's fingerprint, the tenth
      // argument, is word 11. A shorter line leaves it empty.
      if (words.size() >= 12) sig.primary_fingerprint = normalize_fingerprint(words[11]);
      result.valid.push_back(std::move(sig));
    } else if (keyword == "BADSIG" || keyword == "ERRSIG" || keyword == "EXPSIG" ||
               keyword == "EXPKEYSIG" || keyword == "REVKEYSIG" || keyword == "NO_PUBKEY") {
      // The flag is never cleared, so one such line spoils the result even beside a good
      // signature.
      result.bad = true;
    }
  }
  return result;
}

std::expected<void, std::string> check_openpgp_signature(int signature_fd, int data_fd,
                                                         const std::filesystem::path& keyring,
                                                         std::string_view fingerprint,
                                                         int home_fd) {
  // An empty value must not get past the next check: it would equal the empty primary fingerprint
  // that a short VALIDSIG line leaves.
  const std::string wanted = normalize_fingerprint(fingerprint);
  if (wanted.empty())
    return std::unexpected(verify_failure("no update publisher key is configured"));
  if (keyring.empty())
    return std::unexpected(verify_failure("no update publisher key ring is configured"));
  std::error_code ec;
  // gpgv looks for a key ring named without a slash in its home directory, which here is the
  // scratch directory; an absolute path avoids that.
  const auto ring = std::filesystem::absolute(keyring, ec);
  if (ec || ::access(ring.c_str(), R_OK) != 0)
    return std::unexpected(
        verify_failure("the publisher key ring " + path_text(keyring) + " cannot be read"));
  // Everyone can read a process's command line: the private directory's name
  // stays out of it.
  auto run = run_and_wait({"gpgv", "--homedir", passed_fd_path(0), "--status-fd", "1", "--keyring",
                           ring.string(), passed_fd_path(1), passed_fd_path(2)},
                          SpawnOptions{Stream::kNull, Stream::kCapture, Stream::kNull},
                          {home_fd, signature_fd, data_fd});
  if (!run) return std::unexpected(verify_failure("cannot run gpgv: " + run.error()));
  const GpgvStatus status = parse_gpgv_status(run->out);
  // A successful exit, no bad signature and at least one valid one are all required before any
  // fingerprint is compared.
  if (run->exit_status != 0 || status.bad || status.valid.empty())
    return std::unexpected(verify_failure("no valid signature of the update publisher"));
  // One match is enough. A signature made by a subkey passes when the setting names either that
  // subkey or its primary key.
  for (const auto& sig : status.valid) {
    if (sig.key_fingerprint == wanted || sig.primary_fingerprint == wanted) return {};
  }
  return std::unexpected(verify_failure("signed by key " + status.valid.front().key_fingerprint +
                                        ", not by the update publisher"));
}

ScratchDir::~ScratchDir() {
  if (fd >= 0) ::close(fd);
  // The path is empty when no directory was made, and then there is nothing to remove. Errors of
  // the removal are dropped, as a destructor cannot report them.
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::expected<void, std::string> make_scratch_dir(const std::filesystem::path& parent,
                                                  ScratchDir& scratch) {
  std::string pattern = (parent / ".verify-XXXXXX").string();
  // mkdtemp replaces the six X's in the string's own buffer, so `pattern` holds the real name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(verify_failure(errno_text(errno)));
  // Stored before the open, so that the destructor removes the directory even if the open fails.
  scratch.path = pattern;
  scratch.fd = ::open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (scratch.fd < 0) return std::unexpected(verify_failure(errno_text(errno)));
  return {};
}

int anonymous_file(const ScratchDir& scratch) {
  // O_TMPFILE creates a file that has no name in the directory, so it vanishes once its last
  // descriptor is closed.
  const int fd = ::openat(scratch.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // When this fails as well, errno is the one set here, and callers report it.
  return ::memfd_create("kavio-verify", MFD_CLOEXEC);
}

// Handed-over descriptors follow the three standard streams, so item 0 is number 3 in the child
// and item 2 is number 5. For a regular file, opening such a path on Linux starts at offset 0,
// although our own descriptor stands at the end after writing.
std::string passed_fd_path(int n) {
  return "/proc/self/fd/" + std::to_string(3 + n);
}

// Copies in pieces of at most 1 MiB: a range of 2.5 MiB takes at least three reads. pread leaves
// the position of `fd` alone, so ranges can be copied in any order.
std::expected<void, std::string> copy_range(int fd, FileRange range, int out_fd) {
  std::vector<char> buf(1 << 20);
  std::uint64_t done = 0;
  while (done < range.size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), range.size - done));
    const ssize_t got = ::pread(fd, buf.data(), want, static_cast<off_t>(range.offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno_text(errno));
    // The file ended inside the range; stopping here keeps a shortened part from being passed on
    // as complete.
    if (got == 0) return std::unexpected("the file changed while it was read");
    auto wrote = write_all(out_fd, std::string_view(buf.data(), static_cast<std::size_t>(got)));
    if (!wrote) return wrote;
    // Advances by what was really read, so a short read is continued from where it stopped.
    done += static_cast<std::uint64_t>(got);
  }
  return {};
}

}  // namespace kavio::update
