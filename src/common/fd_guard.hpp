// Closing a file descriptor at the end of its scope.
#pragma once

#include <unistd.h>

namespace kavio {

struct FdGuard {
  int fd = -1;
  FdGuard() = default;
  explicit FdGuard(int descriptor) : fd(descriptor) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() { reset(); }
  // Closes the descriptor now (when one is held).
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace kavio
