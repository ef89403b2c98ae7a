// Child processes with chosen arguments and standard streams.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kavio {

enum class Stream { kInherit, kNull, kCapture };

struct SpawnOptions {
  Stream in = Stream::kInherit;
  Stream out = Stream::kInherit;  // kCapture: collected into ProcessResult::out
  Stream err = Stream::kInherit;  // kCapture is treated as kNull
};

struct ProcessResult {
  int exit_status = -1;  // the exit code; -1 when ended by a signal
  std::string out;       // captured standard output (bytes)
};

// argv[0] is looked up in PATH unless it holds a "/". Errors carry the
// operating system's text. The open descriptors `pass_fds` become the child's
// 3, 4, ... in this order, so that it can be given files by descriptor
// (/proc/self/fd/3) rather than by name.
std::expected<ProcessResult, std::string> run_and_wait(const std::vector<std::string>& argv,
                                                       SpawnOptions options = {},
                                                       const std::vector<int>& pass_fds = {});
// Starts and forgets: not waited for, no handle kept, no zombie left behind.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                SpawnOptions options = {});
// Starts the program that `exec_fd` has open (a native executable) and
// forgets it, as spawn_detached does; no name is looked up, so what runs is
// the file that was opened. argv[0] is only what the program sees as its name.
std::expected<void, std::string> spawn_detached_from(int exec_fd,
                                                     const std::vector<std::string>& argv,
                                                     SpawnOptions options = {});
// The running program's own executable, as the system knows it (not argv[0], not PATH).
std::expected<std::string, std::string> current_executable_path();

}  // namespace kavio
