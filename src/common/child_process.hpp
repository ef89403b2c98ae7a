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
// operating system's text.
std::expected<ProcessResult, std::string> run_and_wait(const std::vector<std::string>& argv,
                                                       SpawnOptions options = {});
// Starts and forgets: not waited for, no handle kept, no zombie left behind.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                SpawnOptions options = {});
// The running program's own executable, as the system knows it (not argv[0], not PATH).
std::expected<std::string, std::string> current_executable_path();

}  // namespace kavio
