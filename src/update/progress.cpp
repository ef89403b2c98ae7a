/*
 * Turns byte counts into a percentage and gives a progress record one JSON shape, which serves
 * both the text form and the event sent to pages.
 */
#include "update/progress.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace kavio::update {

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double quotient = static_cast<double>(received) / static_cast<double>(total);
  const double percent = std::round(quotient * 100.0);
  // The cap is applied before the cast, so a count far above the total never reaches an integer
  // too small for it. 1 of 8 is 12.5 and gives 13; 999 of 1000 already gives 100.
  return percent >= 100.0 ? 100 : static_cast<std::int32_t>(percent);
}

namespace {

// Keys in the order the page reads them: received, total, percent.
nlohmann::ordered_json progress_payload(const UpdateProgress& progress) {
  nlohmann::ordered_json j;
  j["received"] = progress.received;
  j["total"] = progress.total;
  j["percent"] = progress.percent;
  return j;
}

}  // namespace

std::string progress_json_text(const UpdateProgress& progress) {
  return progress_payload(progress).dump();
}

webview::Result<void> emit_update_progress(const webview::AppHandle& app,
                                           const UpdateProgress& progress) {
  return webview::emit_event(app, kUpdateProgressEvent, progress_payload(progress));
}

}  // namespace kavio::update
