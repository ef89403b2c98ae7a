// Parsing speed of typical panel addresses and the cost of an origin-pattern match.
#include <benchmark/benchmark.h>

#include "common/origin_pattern.hpp"
#include "common/url.hpp"

namespace {

// Times parsing, serialising and origin matching of addresses against fixed inputs. Patterns, and
// addresses that are not themselves under test, are parsed before the timed loop, so the loop
// holds just the measured call. Results go through DoNotOptimize, which keeps the compiler from
// dropping work whose result is otherwise unused.
constexpr const char* kPanelAddress =
    "https://panel.kavio.ir/app/authenticator?standalone=1&sv=1.1.1.20";

void BM_ParsePanelAddress(benchmark::State& state) {
  for (auto _ : state) {
    auto url = kavio::parse_url(kPanelAddress);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParsePanelAddress);

void BM_ParseMixedPanelAddresses(benchmark::State& state) {
  const char* addresses[] = {
      "https://panel.kavio.ir/app/authenticator?standalone=1&sv=1.1.1.20",
      "https://PANEL.kavio.ir:443/app/authenticator/../settings?tab=2#top",
      "https://app.kavio.ir/signin/return?ticket=abcdef0123456789&next=%2Fapp",
      "https://panel.kavio.ir:8443/app/authenticator?standalone=1",
  };
  std::size_t i = 0;
  for (auto _ : state) {
    // The counter runs on across iterations and the remainder picks the address: i = 5 gives 5 % 4
    // = 1, the second one. The rate is therefore an average over the four shapes.
    auto url = kavio::parse_url(addresses[i++ % std::size(addresses)]);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseMixedPanelAddresses);

void BM_ParseInternationalisedHost(benchmark::State& state) {
  for (auto _ : state) {
    auto url = kavio::parse_url("https://bücher.example/app?x=1");
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseInternationalisedHost);

void BM_Href(benchmark::State& state) {
  const auto url = *kavio::parse_url(kPanelAddress);
  for (auto _ : state) {
    auto href = url.href();
    benchmark::DoNotOptimize(href);
  }
}
BENCHMARK(BM_Href);

void BM_OriginPatternMatch(benchmark::State& state) {
  const auto exact = *kavio::compile_origin_pattern("https://panel.kavio.ir");
  const auto any = *kavio::compile_origin_pattern("https://*.kavio.ir");
  // This host differs from the exact pattern's host but ends in the wildcard pattern's suffix, so
  // the two calls exercise different cases.
  const auto url = *kavio::parse_url("https://app.kavio.ir/app/authenticator?standalone=1");
  for (auto _ : state) {
    bool matched = kavio::origin_pattern_matches(exact, url);
    benchmark::DoNotOptimize(matched);
    matched = kavio::origin_pattern_matches(any, url);
    benchmark::DoNotOptimize(matched);
  }
  // Each iteration makes two matches, so 1000 iterations count as 2000 items.
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_OriginPatternMatch);

}  // namespace
