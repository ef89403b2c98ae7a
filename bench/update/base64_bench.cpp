// Decoding speed of the update chunks' base64 text, in bytes of text per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <glib.h>

#include "update/base64.hpp"

namespace {

std::string encoded(std::size_t raw_size, bool line_feeds) {
  std::mt19937 rng(1);
  std::string raw(raw_size, '\0');
  for (char& c : raw) c = static_cast<char>(rng());
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(raw.data()), raw.size());
  std::string out(text);
  g_free(text);
  if (!line_feeds) return out;
  std::string wrapped;
  for (std::size_t i = 0; i < out.size(); i += 76) wrapped += out.substr(i, 76) + "\n";
  return wrapped;
}

void decode(benchmark::State& state, bool line_feeds) {
  const std::string text = encoded(static_cast<std::size_t>(state.range(0)), line_feeds);
  for (auto _ : state) {
    auto out = kavio::update::decode_base64_chunk(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_DecodePlain(benchmark::State& state) {
  decode(state, false);
}
void BM_DecodeWithLineFeeds(benchmark::State& state) {
  decode(state, true);
}

// 768 KiB of installer bytes make the 1 MiB chunk of base64 text a page sends.
BENCHMARK(BM_DecodePlain)->Arg(768 << 10)->Arg(48 << 20);
BENCHMARK(BM_DecodeWithLineFeeds)->Arg(768 << 10);

}  // namespace
