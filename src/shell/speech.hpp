// Text-to-speech through the speech-dispatcher client, as three page commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/command.hpp"

namespace kavio::shell {

// The client's program name.
inline constexpr std::string_view kSpeechTool = "spd-say";
// Longest text passed to the client, in Unicode characters.
inline constexpr std::size_t kSpeechTextLimit = 400;

// "spd-say" when `which` finds the client, else none. Waits for `which`.
std::optional<std::string> find_speech_tool();

// Page commands. All three run on the main thread.
// true or false; the first answer of the process is kept for the whole run.
webview::CommandReply tts_available();
// null, "no tts backend", or the system's text when the client cannot be started.
webview::CommandReply tts_speak(const std::string& text, const std::optional<std::string>& lang,
                                float rate);
// null, always.
webview::CommandReply tts_stop();

// The first `limit` Unicode characters of UTF-8 `text` (all of it when shorter).
std::string cut_text(std::string_view text, std::size_t limit = kSpeechTextLimit);
// True when `text` holds only Unicode white space (or nothing).
bool is_blank(std::string_view text);
// The client's rate from the page's rate (1.0 normal): -90 to 100.
std::int32_t speech_rate_argument(float rate);
// The language part of a tag: what stands before the first "-" or "_".
std::string speech_language_argument(std::string_view lang);
// The speaking call's arguments after the program name, for an already cut text.
std::vector<std::string> speak_arguments(const std::string& text,
                                         const std::optional<std::string>& lang, float rate);

}  // namespace kavio::shell
