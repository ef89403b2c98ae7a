// The command check as the bridge runs it on every page call.
#include <benchmark/benchmark.h>

#include <string>

#include "common/build_config.hpp"
#include "manifest/shell_manifest.hpp"
#include "webview/command_check.hpp"

namespace {

using namespace kavio;

// Times webview::command_allowed against the grants of the app's manifest. Most cases hand a key,
// an origin, a label and the expected verdict to check, which confirms the verdict and then times
// the same call. The manifest is built on first use and shared by the later cases; that first use
// comes before a timed loop, so building it is not measured.
const manifest::ShellManifest& the_manifest() {
  static const manifest::ShellManifest m =
      manifest::build_app_manifest(manifest::make_embedded_pages());
  return m;
}

webview::CallOrigin panel_origin() {
  auto u = parse_url("https://" + std::string(build::kPanelHost) +
                     "/app/authenticator?standalone=1&sv=1.1.1.20");
  return webview::CallOrigin{*u};
}

void check(benchmark::State& state, std::string_view key, webview::CallOrigin origin,
           std::string_view label, bool expect) {
  const auto& grants = the_manifest().grants;
  // Tested once before timing: if the grants change so that the verdict flips, the figure would
  // describe another path, so the run is reported as an error instead.
  if (webview::command_allowed(grants, key, origin, label, label) != expect) {
    state.SkipWithError("unexpected verdict");
    return;
  }
  for (auto _ : state) {
    bool ok = webview::command_allowed(grants, key, origin, label, label);
    benchmark::DoNotOptimize(ok);
  }
}

void BM_EventListen(benchmark::State& s) {
  check(s, "plugin:event|listen", panel_origin(), "main", true);
}
void BM_WindowCtl(benchmark::State& s) {
  check(s, "kavio_window_ctl", panel_origin(), "main", true);
}
void BM_LocalPage(benchmark::State& s) {
  // Same key and label as BM_WindowCtl, so the two figures differ by the kind of origin.
  check(s, "kavio_window_ctl", webview::CallOrigin{webview::LocalOrigin{}}, "main", true);
}
// The slowest verdicts: every grant is tried and refused.
void BM_RefusedLabel(benchmark::State& s) {
  check(s, "plugin:window|is_visible", panel_origin(), "kavio-game", false);
}
void BM_RefusedOrigin(benchmark::State& s) {
  auto u = parse_url("https://example.com/");
  check(s, "plugin:window|is_visible", webview::CallOrigin{*u}, "private-1", false);
}
void BM_UnknownKey(benchmark::State& s) {
  // BM_EventListen is allowed with this origin and label, so the refusal turns on the key.
  check(s, "plugin:window|set_title", panel_origin(), "main", false);
}

// The bridge's form: the window's parsed address passed as it is.
void BM_EventListenUrl(benchmark::State& state) {
  const auto& grants = the_manifest().grants;
  const webview::CallOrigin origin = panel_origin();
  // The reference points into origin, which must outlive the loop; std::get throws if origin holds
  // another alternative.
  const Url& url = std::get<Url>(origin);
  for (auto _ : state) {
    bool ok = webview::command_allowed(grants, "plugin:event|listen", url, "main", "main");
    benchmark::DoNotOptimize(ok);
  }
}

BENCHMARK(BM_EventListen);
BENCHMARK(BM_EventListenUrl);
BENCHMARK(BM_WindowCtl);
BENCHMARK(BM_LocalPage);
BENCHMARK(BM_RefusedLabel);
BENCHMARK(BM_RefusedOrigin);
BENCHMARK(BM_UnknownKey);

}  // namespace
