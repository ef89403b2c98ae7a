#include "update/commands.hpp"

#include "update/base64.hpp"
#include "update/files.hpp"
#include "update/installer_name.hpp"
#include "update/launch.hpp"
#include "update/private_copy.hpp"
#include "update/verify_internal.hpp"

namespace kavio::update {

namespace {

constexpr const char* kInstallerStarted = "an installer has already been started";

// Installer files are only for this user; an AppImage is started as it is, so
// it is created executable. The copy that is started is read-only.
unsigned installer_file_mode(InstallerKind kind) {
  return kind == InstallerKind::kAppImage ? 0700 : 0600;
}
unsigned started_copy_mode(InstallerKind kind) {
  return kind == InstallerKind::kAppImage ? 0500 : 0400;
}

}  // namespace

webview::CommandReply update_begin(UpdateSlot& slot, const std::filesystem::path& temp_dir,
                                   std::string_view filename, std::uint64_t total) {
  auto name = sanitize_installer_name(filename);
  if (!name) return std::unexpected(name.error());
  auto kind = installer_kind(*name);
  if (!kind) return std::unexpected(kind.error());
  auto download_dir = user_download_directory(temp_dir, slot.own_download_directory());
  if (!download_dir) return std::unexpected(download_dir.error());
  if (slot.installer_started()) return std::unexpected(kInstallerStarted);
  const std::filesystem::path path = *download_dir / *name;
  if (auto created = create_empty_file(path, installer_file_mode(*kind)); !created)
    return std::unexpected(created.error());
  auto stored = slot.with_lock(
      [&](std::optional<PendingDownload>& content) -> std::expected<void, std::string> {
        content = PendingDownload{path, total, 0};
        return {};
      });
  if (!stored) return std::unexpected(stored.error());
  return path_text(path);
}

webview::CommandReply update_chunk(UpdateSlot& slot, std::string_view data,
                                   const ProgressSink& report) {
  auto bytes = decode_base64_chunk(data);
  if (!bytes) return std::unexpected(bytes.error());
  auto progress = slot.with_lock(
      [&](std::optional<PendingDownload>& content) -> std::expected<UpdateProgress, std::string> {
        if (!content) return std::unexpected("no download in progress");
        if (slot.installer_started()) return std::unexpected(kInstallerStarted);
        if (auto appended = append_to_file(content->path, *bytes); !appended)
          return std::unexpected(appended.error());
        content->received += bytes->size();
        return UpdateProgress{content->received, content->total, 0};
      });
  if (!progress) return std::unexpected(progress.error());
  progress->percent = progress_percent(progress->received, progress->total);
  if (report) report(*progress);
  return progress->received;
}

webview::CommandReply update_install(UpdateSlot& slot, const InstallSteps& steps) {
  auto download = slot.with_lock(
      [](std::optional<PendingDownload>& content) -> std::expected<PendingDownload, std::string> {
        if (!content) return std::unexpected("no download in progress");
        return *content;
      });
  if (!download) return std::unexpected(download.error());
  const auto size = file_size_of(download->path);
  if (!size || *size == 0 || *size != download->received)
    return std::unexpected("incomplete download");
  if (download->total != 0 && download->total != download->received)
    return std::unexpected("size mismatch");
  auto kind = installer_kind(download->path.filename().string());
  if (!kind) return std::unexpected(verify_failure(kind.error()));
  // Other running copies of the program write to the same download directory:
  // what is verified and started is a private copy nobody can change.
  PrivateCopy copy;
  if (auto made =
          make_private_copy(download->path, download->received, started_copy_mode(*kind), copy);
      !made) {
    if (made.error().incomplete) return std::unexpected("incomplete download");
    return std::unexpected(verify_failure("cannot copy the installer: " + made.error().text));
  }
  if (auto verified = verify_installer(copy.fd.fd, copy.dir, *kind, steps.publisher); !verified)
    return std::unexpected(verified.error());
  if (auto started = steps.launch(copy.file, copy.fd.fd); !started)
    return std::unexpected(started.error());
  copy.keep();
  slot.mark_installer_started();
  if (steps.after_start) steps.after_start();
  return path_text(download->path);
}

webview::CommandReply kavio_update_begin(UpdateSlot& slot, const std::string& filename,
                                         std::uint64_t total) {
  return update_begin(slot, temporary_directory(), filename, total);
}

webview::CommandReply kavio_update_chunk(const webview::AppHandle& app, UpdateSlot& slot,
                                         std::string_view data) {
  return update_chunk(slot, data, [&app](const UpdateProgress& progress) {
    (void)emit_update_progress(app, progress);  // a page that misses one sees the next
  });
}

webview::CommandReply kavio_update_install(const webview::AppHandle& app, UpdateSlot& slot) {
  const InstallSteps steps{configured_publisher(), launch_installer,
                           [&app] { start_exit_after_delay(app); }};
  return update_install(slot, steps);
}

}  // namespace kavio::update
