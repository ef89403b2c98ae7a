// The operating system's text for an error number.
#pragma once

#include <string>
#include <system_error>

namespace kavio {

inline std::string errno_text(int error) {
  return std::generic_category().message(error);
}

}  // namespace kavio
