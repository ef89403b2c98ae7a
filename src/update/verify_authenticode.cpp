// Authenticode signatures of Windows installers, checked with osslsigncode.
#include <unistd.h>

#include "common/child_process.hpp"
#include "update/files.hpp"
#include "update/verify.hpp"
#include "update/verify_internal.hpp"

namespace kavio::update {

namespace {

// Carriage returns are trimmed too: the report is split at '\n' alone, and a leftover '\r' would
// spoil the exact comparisons.
std::string_view trim(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

}  // namespace

// Walks the report line by line. The signer heading arms in_signer_block and the next "Subject:"
// line disarms it, so subjects of other certificates in the report are not taken for signers.
AuthenticodeReport parse_osslsigncode_report(std::string_view report) {
  AuthenticodeReport result;
  bool in_signer_block = false;
  bool seen_ok = false;
  bool seen_failure = false;
  std::size_t pos = 0;
  while (pos < report.size()) {
    auto end = report.find('\n', pos);
    if (end == std::string_view::npos) end = report.size();
    const std::string_view line = trim(report.substr(pos, end - pos));
    // At the last line without a newline end is the report's size, so pos passes it and the loop
    // stops.
    pos = end + 1;
    if (line == "Signer's certificate:") {
      in_signer_block = true;
    } else if (in_signer_block && line.starts_with("Subject:")) {
      result.signer_subjects.emplace_back(trim(line.substr(8)));
      in_signer_block = false;
    } else if (line.starts_with("Signature verification:")) {
      // 23 is the length of "Signature verification:", as 8 above is that of "Subject:". Any
      // verdict other than exactly "ok" counts as a failure.
      const auto verdict = trim(line.substr(23));
      if (verdict == "ok") {
        seen_ok = true;
      } else {
        seen_failure = true;
      }
    } else if (line.find("MISMATCH") != std::string_view::npos) {
      seen_failure = true;
    }
  }
  // One failure outweighs any number of "ok" verdicts, and a report without a verdict is not ok
  // either.
  result.all_ok = seen_ok && !seen_failure;
  return result;
}

std::expected<void, std::string> verify_authenticode(int fd, const PublisherSettings& publisher) {
  const auto failed = [](std::string_view why) { return std::unexpected(verify_failure(why)); };
  // Missing settings refuse the installer before the tool is started, each with a message of its
  // own.
  if (publisher.authenticode_subject.empty())
    return failed("no update publisher certificate subject is configured");
  if (publisher.authenticode_ca.empty())
    return failed("no update publisher certificate authority is configured");
  if (::access(publisher.authenticode_ca.c_str(), R_OK) != 0)
    return failed("the publisher certificate authority " + path_text(publisher.authenticode_ca) +
                  " cannot be read");
  // The installer is the only descriptor handed over, so it is number 0 in the child's list.
  // Standard output is captured because the parser needs the report.
  auto run = run_and_wait({"osslsigncode", "verify", "-CAfile", publisher.authenticode_ca.string(),
                           "-in", passed_fd_path(0)},
                          SpawnOptions{Stream::kNull, Stream::kCapture, Stream::kNull}, {fd});
  if (!run) return failed("cannot run osslsigncode: " + run.error());
  const AuthenticodeReport report = parse_osslsigncode_report(run->out);
  // Exit status and report must agree; a successful exit without a named signer is not enough.
  if (run->exit_status != 0 || !report.all_ok || report.signer_subjects.empty())
    return failed("no valid Authenticode signature of the update publisher");
  // Every signer has to match exactly, so a file signed by the publisher and also by someone else
  // is refused.
  for (const auto& subject : report.signer_subjects) {
    if (subject != publisher.authenticode_subject)
      return failed("signed by \"" + subject + "\", not by the update publisher");
  }
  return {};
}

}  // namespace kavio::update
