#include "update/launch.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/child_process.hpp"
#include "update/installer_name.hpp"

namespace kavio::update {

std::vector<std::string> installer_command(const std::filesystem::path& path) {
  const auto kind = installer_kind(path.filename().string());
  if (kind == InstallerKind::kExe || kind == InstallerKind::kMsi) {
    // The empty argument is the window title of `start`; the path is the program.
    return {"cmd", "/C", "start", "", path.string(), "/S", "/UPDATE", "/R"};
  }
  if (kind == InstallerKind::kAppImage) return {path.string()};
  return {"xdg-open", path.string()};
}

std::expected<void, std::string> launch_installer(const std::filesystem::path& path, int fd) {
  const SpawnOptions options{Stream::kInherit, Stream::kNull, Stream::kNull};
  const auto command = installer_command(path);
  auto started = installer_kind(path.filename().string()) == InstallerKind::kAppImage
                     ? spawn_detached_from(fd, command, options)
                     : spawn_detached(command, options);
  if (!started) return std::unexpected("Failed to start installer: " + started.error());
  return {};
}

void run_after_delay(std::chrono::nanoseconds delay, std::function<void()> then) {
  try {
    std::thread([delay, then = std::move(then)] {
      std::this_thread::sleep_for(delay);
      then();
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::fflush(stderr);
    std::_Exit(101);
  }
}

void exit_after_delay_thread(const webview::AppHandle& app) {
  std::this_thread::sleep_for(kExitDelay);
  webview::request_exit(app, 0);
}

void start_exit_after_delay(const webview::AppHandle& app) {
  run_after_delay(std::chrono::nanoseconds(0), [app] { exit_after_delay_thread(app); });
}

}  // namespace kavio::update
