// The page's self-update commands: begin a download, append chunks, install.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "update/progress.hpp"
#include "update/slot.hpp"
#include "update/verify.hpp"
#include "webview/app.hpp"
#include "webview/command.hpp"

namespace kavio::update {

// The commands as the dispatcher calls them.
webview::CommandReply kavio_update_begin(UpdateSlot& slot, const std::string& filename,
                                         std::uint64_t total);
webview::CommandReply kavio_update_chunk(const webview::AppHandle& app, UpdateSlot& slot,
                                         std::string_view data);
webview::CommandReply kavio_update_install(const webview::AppHandle& app, UpdateSlot& slot);

// The same bodies with their surroundings passed in; `temp_dir` holds the
// user's download directory.
webview::CommandReply update_begin(UpdateSlot& slot, const std::filesystem::path& temp_dir,
                                   std::string_view filename, std::uint64_t total);

using ProgressSink = std::function<void(const UpdateProgress&)>;
webview::CommandReply update_chunk(UpdateSlot& slot, std::string_view data,
                                   const ProgressSink& report);

struct InstallSteps {
  PublisherSettings publisher;
  // Starts the verified copy: its path and a read-only descriptor of it.
  std::function<std::expected<void, std::string>(const std::filesystem::path&, int)> launch;
  std::function<void()> after_start;  // schedules the exit
};
webview::CommandReply update_install(UpdateSlot& slot, const InstallSteps& steps);

}  // namespace kavio::update
