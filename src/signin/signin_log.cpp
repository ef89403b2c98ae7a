/*
 * Builds the prefixed line and writes it straight to the standard error descriptor, with no stream
 * buffer in between.
 */
#include "signin/signin_log.hpp"

#include <unistd.h>

#include <cerrno>

namespace kavio::signin {

std::string signin_log_line(std::string_view text) {
  std::string line = "[kavio-signin] ";
  line += text;
  line += '\n';
  return line;
}

void signin_log(std::string_view text) {
  const std::string line = signin_log_line(text);
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    // An interrupted call wrote nothing, so the same bytes are tried again; any other failure
    // drops the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // After a short write, only the remaining bytes go into the next call.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kavio::signin
