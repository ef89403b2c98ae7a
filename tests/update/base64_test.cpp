/*
 * Tests decode_base64_chunk, which turns a piece of base64 text into bytes or an error. Two tables
 * fix the rules: blanks are skipped, the first '=' ends the text, padding is optional, and a
 * foreign byte before that end gives "bad base64". A seeded random run then compares the results
 * with reference_decode, a plain decoder defined here, and the last test bounds the output's size
 * and capacity.
 */
#include "update/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kavio::update {
namespace {

struct Case {
  std::string input;
  // A std::string, not a C string, so that the three NUL bytes expected of "AAAA" are compared
  // too.
  std::string expected;
};

TEST(UpdateBase64, DecodesByTheChunkRules) {
  const Case cases[] = {
      {"TWFu", "Man"},
      {"TW Fu\n", "Man"},
      {"\tT\rW\nF u ", "Man"},
      {"TQ==", "M"},
      {"TQ", "M"},
      {"T", ""},
      {"", ""},
      {" \n\t\r", ""},
      {"TWFu=garbage-!\xff", "Man"},
      {"TWFu=", "Man"},
      {"=TWFu", ""},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},
      {"TWFuTWFu", "ManMan"},
      {"TWFuTWFuTWFuTWFu", "ManManManMan"},
      {"TWFuT WFuTWFuTWFuTWFu", "ManManManManMan"},
      {"////", "\xff\xff\xff"},
      {"++++", "\xfb\xef\xbe"},
      {"AAAA", std::string(3, '\0')},
      // A final partial group's extra bits are dropped unchecked.
      {"TR", "M"},
  };
  for (const auto& c : cases) {
    auto out = decode_base64_chunk(c.input);
    ASSERT_TRUE(out.has_value()) << c.input;
    EXPECT_EQ(*out, c.expected) << c.input;
  }
}

TEST(UpdateBase64, RefusesBytesOutsideTheAlphabet) {
  // The explicit length 4 keeps the NUL byte in the last entry; without it the text would end at
  // "TW" and decode to "M".
  for (const std::string& input :
       std::vector<std::string>{"TW-u", "TW_u", "TWFu\v", "TWFu\x80", "T\xc3\xa9", "TWFu,",
                                "TWFuTWFuTWFu*WFu", std::string("TW\0u", 4)}) {
    auto out = decode_base64_chunk(input);
    ASSERT_FALSE(out.has_value()) << input;
    EXPECT_EQ(out.error(), "bad base64");
  }
}

// The character-by-character accumulator, kept literal, against which the fast
// paths are checked.
std::optional<std::string> reference_decode(const std::string& text) {
  std::string out;
  unsigned acc = 0, count = 0;
  for (unsigned char c : text) {
    int v;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      return std::nullopt;
    acc = ((acc << 6) | static_cast<unsigned>(v)) & 0xFFFF;
    // count holds the bits not yet output and cycles through 0, 6, 4, 2. For "TW", acc becomes 19
    // * 64 + 22 = 1238 and count 4, and 1238 >> 4 is 77, 'M'.
    if (count < 2) {
      count += 6;
    } else {
      count -= 2;
      out.push_back(static_cast<char>((acc >> count) & 0xFF));
    }
  }
  return out;
}

TEST(UpdateBase64, FastPathsMatchTheAccumulator) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string blanks = " \n\t\r";
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 80);
    for (int i = 0; i < length; ++i) {
      // '-' can appear only in every third round, so the texts of the other rounds must all
      // decode.
      const unsigned pick = rng() % 100;
      if (pick < 6)
        text.push_back(blanks[rng() % blanks.size()]);
      else if (pick == 6)
        text.push_back('=');
      else if (pick == 7 && round % 3 == 0)
        text.push_back('-');
      else
        text.push_back(alphabet[rng() % alphabet.size()]);
    }
    const auto expected = reference_decode(text);
    const auto got = decode_base64_chunk(text);
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (expected) {
      ASSERT_EQ(*got, *expected) << text;
    }
  }
}

TEST(UpdateBase64, ReservedRoomIsEnoughForAnyValidText) {
  // Worst cases for the room of (n / 4) * 3 + 3: lengths around multiples of 4.
  for (std::size_t n = 0; n < 64; ++n) {
    const std::string text(n, 'Q');
    auto out = decode_base64_chunk(text);
    ASSERT_TRUE(out.has_value());
    // A lone leftover character adds no byte: n = 5 gives 3, n = 6 gives 4.
    EXPECT_EQ(out->size(), n * 6 / 8) << n;
    // The 15 allows for a short string's built-in buffer, which can exceed the room asked for.
    EXPECT_LE(out->capacity(), (n / 4) * 3 + 3 + 15);  // no growth beyond the reservation
  }
}

}  // namespace
}  // namespace kavio::update
