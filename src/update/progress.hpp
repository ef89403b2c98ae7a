// Progress of a download, as the page sees it in "kavio://update-progress".
#pragma once

#include <cstdint>
#include <string>

#include "webview/app.hpp"

namespace kavio::update {

inline constexpr std::string_view kUpdateProgressEvent = "kavio://update-progress";

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;  // 0..100; -1 when no total was announced
};

// -1 when `total` is 0; else received / total * 100 in double precision,
// rounded half away from zero, capped at 100.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// Compact JSON with the keys in the order received, total, percent.
std::string progress_json_text(const UpdateProgress& progress);

// Sends the progress to every page listening for the event.
webview::Result<void> emit_update_progress(const webview::AppHandle& app,
                                           const UpdateProgress& progress);

}  // namespace kavio::update
