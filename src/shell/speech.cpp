#include "shell/speech.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <unicode/utf8.h>

#include "common/child_process.hpp"
#include "common/unicode_text.hpp"

namespace kavio::shell {
namespace {

// What the first tts_available of the process found. Main thread only.
bool TTS_PROBED = false;
bool TTS_AVAILABLE = false;

// Decodes the UTF-8 character at `i` and moves `i` past it; an ill-formed
// sequence counts as one character, U+FFFD, which is no white space.
char32_t next_char(std::string_view s, std::size_t& i) {
  // A character is at most U8_MAX_LENGTH bytes: offsets stay small whatever the text's size.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data() + i);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(s.size() - i, U8_MAX_LENGTH));
  std::int32_t read = 0;
  UChar32 c = 0;
  U8_NEXT_OR_FFFD(bytes, read, length, c);
  i += static_cast<std::size_t>(read);
  return static_cast<char32_t>(c);
}

// Float to a signed 32-bit integer the saturating way: NaN gives 0.
std::int32_t saturate_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// The stop call: cancels what the client is saying. Waited for, outcome ignored.
void run_stop_call(const std::string& tool) {
  (void)run_and_wait({tool, "-C"});
}

}  // namespace

std::optional<std::string> find_speech_tool() {
  auto r = run_and_wait({"which", std::string(kSpeechTool)},
                        {.in = Stream::kInherit, .out = Stream::kNull, .err = Stream::kNull});
  if (r && r->exit_status == 0) return std::string(kSpeechTool);
  return std::nullopt;
}

webview::CommandReply tts_available() {
  if (!TTS_PROBED) {
    TTS_AVAILABLE = find_speech_tool().has_value();
    TTS_PROBED = true;
  }
  return TTS_AVAILABLE;
}

webview::CommandReply tts_speak(const std::string& text, const std::optional<std::string>& lang,
                                float rate) {
  auto tool = find_speech_tool();
  if (!tool) return std::unexpected(std::string("no tts backend"));
  std::string cut = cut_text(text);
  if (is_blank(cut)) return nullptr;
  run_stop_call(*tool);

  std::vector<std::string> argv{*tool};
  auto args = speak_arguments(cut, lang, rate);
  argv.insert(argv.end(), std::make_move_iterator(args.begin()),
              std::make_move_iterator(args.end()));
  auto started =
      spawn_detached(argv, {.in = Stream::kInherit, .out = Stream::kNull, .err = Stream::kNull});
  if (!started) return std::unexpected(started.error());
  return nullptr;
}

webview::CommandReply tts_stop() {
  if (auto tool = find_speech_tool()) run_stop_call(*tool);
  return nullptr;
}

std::string cut_text(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < limit; ++n) next_char(text, i);
  return std::string(text.substr(0, i));
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!is_white_space(next_char(text, i))) return false;
  }
  return true;
}

std::int32_t speech_rate_argument(float rate) {
  const float r = std::clamp(rate, 0.1f, 2.0f);
  const float n = std::round((r - 1.0f) * 100.0f);
  return std::clamp(saturate_i32(n), -100, 100);
}

std::string speech_language_argument(std::string_view lang) {
  return std::string(lang.substr(0, lang.find_first_of("-_")));
}

std::vector<std::string> speak_arguments(const std::string& text,
                                         const std::optional<std::string>& lang, float rate) {
  std::vector<std::string> args{"-r", std::to_string(speech_rate_argument(rate))};
  if (lang) {
    args.emplace_back("-l");
    args.push_back(speech_language_argument(*lang));
  }
  args.emplace_back("--");
  args.push_back(text);
  return args;
}

}  // namespace kavio::shell
