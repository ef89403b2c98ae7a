#include "shell/speech.hpp"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kavio::shell {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// ---- pure parts ---------------------------------------------------------------

TEST(SpeechRate, MapsThePageRateToTheClientRange) {
  // The expected value is (rate - 1) * 100, rounded, with the rate held to 0.1 to 2.0: 0.75 gives
  // -25, and 3.0 counts as 2.0 and gives 100. Infinities end at the same limits.
  const std::vector<std::pair<float, std::int32_t>> cases = {
      {0.1f, -90},
      {0.5f, -50},
      {1.0f, 0},
      {1.5f, 50},
      {2.0f, 100},
      {0.75f, -25},
      {1.005f, 0},
      {3.0f, 100},
      {0.0f, -90},
      {-1.0f, -90},
      // 0.995 gives -1 in double precision, 0 in single.
      {0.05f, -90},
      {1.25f, 25},
      {0.995f, 0},
      {1.025f, 2},
      {1e30f, 100},
      {-std::numeric_limits<float>::infinity(), -90},
      {std::numeric_limits<float>::infinity(), 100},
  };
  for (auto [rate, expected] : cases) EXPECT_EQ(speech_rate_argument(rate), expected) << rate;
}

TEST(SpeechRate, HalvesRoundAwayFromZero) {
  // 1.125 and 0.875 are exact in single precision: 12.5 and -12.5.
  EXPECT_EQ(speech_rate_argument(1.125f), 13);
  // Rounding halves to even would give 12 and -12 for these two inputs.
  EXPECT_EQ(speech_rate_argument(0.875f), -13);
}

TEST(SpeechLanguage, TakesThePartBeforeTheFirstSeparator) {
  // Both - and _ separate, whichever comes first. A leading separator gives an empty language, not
  // the whole input.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fa-IR", "fa"}, {"en_US", "en"}, {"zh-Hant_TW", "zh"}, {"ar", "ar"},
      {"", ""},        {"-IR", ""},     {"_x", ""},           {"de_DE-x", "de"},
  };
  for (const auto& [lang, expected] : cases) EXPECT_EQ(speech_language_argument(lang), expected);
}

TEST(SpeechText, CutsOnWholeCharacters) {
  EXPECT_EQ(cut_text(std::string(500, 'a')), std::string(400, 'a'));
  EXPECT_EQ(cut_text("short"), "short");
  EXPECT_EQ(cut_text(""), "");

  std::string persian;  // 500 two-byte letters
  for (int i = 0; i < 500; ++i) persian += "\u0633";
  // The limit of 400 counts code points, not bytes: 400 letters of two bytes each are 800 bytes.
  EXPECT_EQ(cut_text(persian).size(), 800u);

  // The emoji is the 400th character and four bytes long; a cut by bytes would split it.
  std::string mixed = std::string(399, 'x') + "\U0001F600" + "tail";
  EXPECT_EQ(cut_text(mixed), std::string(399, 'x') + "\U0001F600");
  EXPECT_EQ(cut_text("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
}

TEST(SpeechText, BlankMeansOnlyUnicodeWhiteSpace) {
  for (std::string blank : {"", " ", " \n\t\r\v\f", "\u00a0\u3000\u2003\u0085\u2028"})
    EXPECT_TRUE(is_blank(blank)) << blank;
  // U+200B looks blank but lacks the Unicode White_Space property, so it counts as text.
  for (std::string text : {"a", "  a  ", "\u200b", "\u0633", "-"})
    EXPECT_FALSE(is_blank(text)) << text;
}

TEST(SpeakArguments, OrderLanguageAndEndOfOptions) {
  EXPECT_EQ(speak_arguments("salam", std::string("fa-IR"), 1.0f),
            (Args{"-r", "0", "-l", "fa", "--", "salam"}));
  EXPECT_EQ(speak_arguments("salam", std::nullopt, 1.5f), (Args{"-r", "50", "--", "salam"}));
  // An empty language is still passed on as an empty -l value, while nullopt leaves the option
  // out.
  EXPECT_EQ(speak_arguments("x", std::string(""), 0.5f), (Args{"-r", "-50", "-l", "", "--", "x"}));
  // The -- ends the options, so text that begins with a dash is spoken and not obeyed as a cancel.
  EXPECT_EQ(speak_arguments("-C --wait", std::nullopt, 1.0f), (Args{"-r", "0", "--", "-C --wait"}));
}

// ---- with stand-in programs on PATH --------------------------------------------

const fs::path kStubs = fs::path(KAVIO_SOURCE_DIR) / "tests" / "support" / "stubs";

// Reads the stand-in client's records: argument count, then the arguments.
std::vector<Args> read_calls(const fs::path& log) {
  // A log that does not exist yet gives an empty list, which the tests that expect no call rely
  // on.
  std::ifstream in(log, std::ios::binary);
  std::vector<std::string> items;
  // NUL separates the items, so arguments with spaces or newlines come back unchanged.
  for (std::string item; std::getline(in, item, '\0');) items.push_back(item);
  std::vector<Args> calls;
  for (std::size_t i = 0; i < items.size();) {
    // For the items 2, --, x the count n is 2, the next two items form one call, and i then stands
    // on the count of the next record.
    std::size_t n = std::stoul(items[i++]);
    calls.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i),
                       items.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  return calls;
}

std::size_t count_lines(const fs::path& log) {
  std::ifstream in(log);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// Makes the scratch bin directory the whole PATH, so that programs installed on the machine are
// not found and a test decides by install() what exists. The environment belongs to the process,
// so two of these tests must not run in parallel threads.
class SpeechCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes that run side by side apart.
    dir_ = fs::temp_directory_path() /
           ("kavio-speech-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    spd_log_ = dir_ / "spd.log";
    which_log_ = dir_ / "which.log";
    // Copied into a string, because the setenv below may invalidate the pointer from getenv.
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_ / "bin").c_str(), 1);
    ::setenv("KAVIO_TEST_SPD_LOG", spd_log_.c_str(), 1);
    ::setenv("KAVIO_TEST_WHICH_LOG", which_log_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("KAVIO_TEST_SPD_LOG");
    ::unsetenv("KAVIO_TEST_WHICH_LOG");
    fs::remove_all(dir_);
  }
  // A test that leaves out a program plays a machine without it.
  void install(const std::string& name) { fs::create_symlink(kStubs / name, dir_ / "bin" / name); }

  // The speaking call is not waited for: wait until `n` calls are on record.
  std::vector<Args> calls_when(std::size_t n) {
    // Waits at most 200 times 25 ms, 5 seconds in all. After that the short list is returned, so a
    // missing call fails the caller's size check instead of hanging.
    for (int i = 0; i < 200 && read_calls(spd_log_).size() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return read_calls(spd_log_);
  }

  fs::path dir_, spd_log_, which_log_;
  std::string old_path_;
};

TEST_F(SpeechCommands, SpeakStopsThenSpeaksTheCutText) {
  install("which");
  install("spd-say");
  // The text has 3 + 497 = 500 characters; the cut to 400 leaves "-- " and 397 of the b's.
  std::string text = "-- " + std::string(497, 'b');
  auto r = tts_speak(text, std::string("fa-IR"), 1.0f);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, nullptr);
  auto calls = calls_when(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Args{"-C"}));
  EXPECT_EQ(calls[1], (Args{"-r", "0", "-l", "fa", "--", "-- " + std::string(397, 'b')}));
  EXPECT_EQ(count_lines(which_log_), 1u);
}

TEST_F(SpeechCommands, SpeakKeepsBlanksAroundWordsAndRunsWhichEachTime) {
  install("which");
  install("spd-say");
  ASSERT_TRUE(tts_speak("  two words \n", std::nullopt, 0.75f).has_value());
  // The first speech must be on record before the next one starts, or its entry could land later
  // and shift the indices below.
  ASSERT_EQ(calls_when(2).size(), 2u);
  ASSERT_TRUE(tts_speak("again", std::string("en_US"), 3.0f).has_value());
  auto calls = calls_when(4);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1], (Args{"-r", "-25", "--", "  two words \n"}));
  EXPECT_EQ(calls[2], (Args{"-C"}));
  EXPECT_EQ(calls[3], (Args{"-r", "100", "-l", "en", "--", "again"}));
  EXPECT_EQ(count_lines(which_log_), 2u);
}

TEST_F(SpeechCommands, BlankTextRunsNothingButWhich) {
  install("which");
  install("spd-say");
  auto r = tts_speak(" \n\t\u3000 ", std::string("fa-IR"), 1.0f);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, nullptr);
  // No record is expected, so there is nothing to poll for; the pause gives a wrongly started
  // client time to write one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(read_calls(spd_log_).empty());
  EXPECT_EQ(count_lines(which_log_), 1u);
}

TEST_F(SpeechCommands, WithoutTheClient) {
  install("which");
  EXPECT_EQ(tts_speak("hello", std::nullopt, 1.0f), std::unexpected(std::string("no tts backend")));
  // The lookup comes before the blank check, so even empty text reports the missing client.
  EXPECT_EQ(tts_speak("", std::nullopt, 1.0f), std::unexpected(std::string("no tts backend")));
  EXPECT_EQ(tts_stop(), nullptr);
  // Two speaks and one stop make one lookup each; find_speech_tool is called after the count.
  EXPECT_EQ(count_lines(which_log_), 3u);
  EXPECT_FALSE(find_speech_tool().has_value());
}

TEST_F(SpeechCommands, WithoutWhich) {
  install("spd-say");
  // The client is present but is found through which, so it counts as missing here.
  EXPECT_FALSE(find_speech_tool().has_value());
  EXPECT_EQ(tts_speak("hello", std::nullopt, 1.0f), std::unexpected(std::string("no tts backend")));
  EXPECT_EQ(tts_stop(), nullptr);
  EXPECT_TRUE(read_calls(spd_log_).empty());
}

TEST_F(SpeechCommands, StopCallsTheClientWithCancel) {
  install("which");
  install("spd-say");
  EXPECT_EQ(tts_stop(), nullptr);
  // The stop call is waited for: its record is there at once.
  EXPECT_EQ(read_calls(spd_log_), (std::vector<Args>{{"-C"}}));
}

TEST_F(SpeechCommands, FailingClientIsIgnoredByStop) {
  install("which");
  install("spd-say");
  ::setenv("KAVIO_TEST_SPD_EXIT", "1", 1);
  EXPECT_EQ(tts_stop(), nullptr);
  auto r = tts_speak("x", std::nullopt, 1.0f);
  ::unsetenv("KAVIO_TEST_SPD_EXIT");
  EXPECT_TRUE(r.has_value());
  // One call comes from tts_stop, two from tts_speak, which goes on to speak although its cancel
  // failed.
  EXPECT_EQ(calls_when(3).size(), 3u);
}

TEST_F(SpeechCommands, ClientThatCannotStartFailsWithTheSystemText) {
  install("which");
  {
    // The script names an interpreter that does not exist, so starting it fails with ENOENT
    // although the file is there and executable. The inner block closes the file first, since a
    // file still open for writing cannot be executed.
    std::ofstream f(dir_ / "bin" / "spd-say");
    f << "#!/nonexistent/interpreter\n";
  }
  fs::permissions(dir_ / "bin" / "spd-say", fs::perms::owner_all);
  EXPECT_EQ(tts_speak("hello", std::nullopt, 1.0f),
            std::unexpected(std::string("No such file or directory")));
  EXPECT_EQ(tts_stop(), nullptr);
}

// The availability cache lives for the whole process, so each case runs in a
// process of its own.
TEST_F(SpeechCommands, AvailabilityIsProbedOncePerProcess) {
  // In this style the child runs the test program anew, so the cache starts empty, and SetUp and
  // install run again under the child's own process id.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  install("which");
  install("spd-say");
  // The child reports through its exit code, because a failed expectation inside it would not
  // reach the parent.
  EXPECT_EXIT(
      {
        bool first = tts_available() == webview::CommandReply(true);
        fs::remove(dir_ / "bin" / "spd-say");
        bool second = tts_available() == webview::CommandReply(true);
        bool once = count_lines(which_log_) == 1;
        // Speaking does not use the cache.
        bool speak = tts_speak("x", std::nullopt, 1.0f) ==
                     webview::CommandReply(std::unexpected(std::string("no tts backend")));
        std::exit(first && second && once && speak ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SpeechCommands, AvailabilityFalseWithoutWhichStaysFalse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  install("spd-say");
  // A negative answer is cached too: which appears after the first probe, and the second answer is
  // still false.
  EXPECT_EXIT(
      {
        bool first = tts_available() == webview::CommandReply(false);
        install("which");
        bool second = tts_available() == webview::CommandReply(false);
        std::exit(first && second ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kavio::shell
