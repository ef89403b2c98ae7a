// The bridge's pure per-call work: reading the call's head and JSON body,
// taking arguments by name, and writing the reply.
#include <benchmark/benchmark.h>

#include "webview/bridge_internal.hpp"
#include "webview/command_args.hpp"

namespace {

using namespace kavio::webview;

const std::string kKey(64, 'a');

void BM_SmallCallIn(benchmark::State& state) {
  const std::string message =
      kKey +
      "j9:tts_speak22:https://panel.kavio.ir{\"text\":\"سلام\",\"lang\":\"fa-IR\",\"rate\":1.5}";
  for (auto _ : state) {
    auto head = detail::parse_call_head(message, kKey.size());
    CommandRequest req;
    req.name = std::string(head->command);
    req.payload = nlohmann::json::parse(head->body, nullptr, false);
    auto text = arg_string(req, "text");
    auto lang = arg_opt_string(req, "lang");
    auto rate = arg_opt_f32(req, "rate");
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(lang);
    benchmark::DoNotOptimize(rate);
  }
}
BENCHMARK(BM_SmallCallIn);

void BM_ReplyOut(benchmark::State& state) {
  CommandReply reply = nlohmann::json::parse(R"({"signed_in":true})");
  for (auto _ : state) benchmark::DoNotOptimize(detail::encode_reply(reply));
}
BENCHMARK(BM_ReplyOut);

// A long text argument once it is native text: taken by name (one copy).
void BM_LongTextArgument(benchmark::State& state) {
  CommandRequest req;
  req.name = "kavio_update_chunk";
  req.payload = nlohmann::json{{"data", std::string(8 << 20, 'Q')}};
  for (auto _ : state) benchmark::DoNotOptimize(arg_string(req, "data"));
  state.SetBytesProcessed(state.iterations() * (8 << 20));
}
BENCHMARK(BM_LongTextArgument)->Unit(benchmark::kMillisecond);

// For comparison: the same text read as JSON, the path long texts avoid.
void BM_LongTextAsJson(benchmark::State& state) {
  std::string json = "{\"data\":\"" + std::string(8 << 20, 'Q') + "\"}";
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(json));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json.size()));
}
BENCHMARK(BM_LongTextAsJson)->Unit(benchmark::kMillisecond);

}  // namespace
