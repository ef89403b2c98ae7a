// Starting a verified installer, and the exit that makes way for it.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "webview/app.hpp"

namespace kavio::update {

// The command that starts the installer at `path`, by its kind: Windows
// installers through `cmd /C start "" <path> /S /UPDATE /R`, an AppImage by
// itself, anything else (a .deb) through xdg-open.
std::vector<std::string> installer_command(const std::filesystem::path& path);

// Starts the installer at `path`, open at `fd`, detached, its output and
// errors discarded; fails with "Failed to start installer: {}". An AppImage
// is run from `fd` itself, so what runs is the file that was verified; the
// others are handed on by path.
std::expected<void, std::string> launch_installer(const std::filesystem::path& path, int fd);

inline constexpr std::chrono::milliseconds kExitDelay{900};

// Runs `then` on a new detached thread after `delay`. A thread that cannot be
// started ends the process with 101.
void run_after_delay(std::chrono::nanoseconds delay, std::function<void()> then);

// Sleeps 900 ms, then asks the application to exit with 0.
void exit_after_delay_thread(const webview::AppHandle& app);

// Starts exit_after_delay_thread on a thread of its own.
void start_exit_after_delay(const webview::AppHandle& app);

}  // namespace kavio::update
