// Pieces of the installer signature checks: file formats and tool output.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavio::update {

inline constexpr std::string_view kVerifyFailed = "signature verification failed: ";

inline std::string verify_failure(std::string_view why) {
  return std::string(kVerifyFailed) + std::string(why);
}

struct FileRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct ArMember {
  std::string name;  // without the trailing "/" of GNU ar
  FileRange data;
};

// The members of a Unix ar archive (as .deb files are), read from an open file.
std::expected<std::vector<ArMember>, std::string> read_ar_members(int fd);

// File ranges of named sections of an ELF file (32 or 64 bit, little-endian);
// a section that is absent or has no file content gives none.
struct AppImageSections {
  std::optional<FileRange> signature;  // ".sha256_sig"
  std::optional<FileRange> key;        // ".sig_key"
};
std::expected<AppImageSections, std::string> read_appimage_sections(int fd);

// Fingerprints from gpgv's status lines: each good signature's key and primary key.
struct GoodSignature {
  std::string key_fingerprint;
  std::string primary_fingerprint;
};
struct GpgvStatus {
  std::vector<GoodSignature> valid;
  bool bad = false;  // a bad, expired, revoked or unverifiable signature was seen
};
GpgvStatus parse_gpgv_status(std::string_view status);

// Upper-case hex without blanks.
std::string normalize_fingerprint(std::string_view fingerprint);

// Runs gpgv on a detached signature and its data, both open files, with the
// directory open at `home_fd` as its home; success only for a good signature
// of the configured key.
std::expected<void, std::string> check_openpgp_signature(int signature_fd, int data_fd,
                                                         const std::filesystem::path& keyring,
                                                         std::string_view fingerprint, int home_fd);

// The signers' subjects of osslsigncode's verify report, one per signature,
// and whether every signature was reported valid.
struct AuthenticodeReport {
  std::vector<std::string> signer_subjects;
  bool all_ok = false;
};
AuthenticodeReport parse_osslsigncode_report(std::string_view report);

// A private working directory (0700), removed with its content at the end.
struct ScratchDir {
  std::filesystem::path path;
  int fd = -1;  // the directory, open
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
};
std::expected<void, std::string> make_scratch_dir(const std::filesystem::path& parent,
                                                  ScratchDir& scratch);

// A working file without a name in `scratch` (memory when the file system
// cannot hold one), open for reading and writing; -1 and errno on failure.
int anonymous_file(const ScratchDir& scratch);

// How a child process names the descriptor it was handed as number `n`.
std::string passed_fd_path(int n);

// Copies `range` of `fd` to the end of `out_fd`.
std::expected<void, std::string> copy_range(int fd, FileRange range, int out_fd);

}  // namespace kavio::update
