/*
 * Gives the system time as whole milliseconds since the Unix epoch.
 */
#include <chrono>

#include "shared-signin/directory.hpp"

namespace kavio::signin {

std::int64_t unix_ms_of(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  // A clock set before 1970 yields 0, never a negative count.
  if (since <= std::chrono::system_clock::duration::zero()) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::int64_t now_unix_ms() {
  return unix_ms_of(std::chrono::system_clock::now());
}

}  // namespace kavio::signin
