/*
 * Pins down which sign-in records may be created, written and read back. SharedRecord::create
 * takes a user id and a token, checks their length and bytes, and stamps the version and time;
 * to_json gives one exact compact text, and from_json applies the same field rules to text that
 * may come in other layouts. The tests are mostly tables of input and expected verdict, with a
 * failure naming its row. They share only a constant token and depend on no order.
 */
#include "shared-signin/record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kavio::signin::SharedRecord;
using kavio::signin::token_has_bad_char;

// Exactly the minimum length, so tests that use it also cover the lower bound.
const std::string kToken = "abcdefghijklmnop";  // 16 bytes

// A user id has 1 to 64 bytes, each an ASCII letter, a digit, "_" or "-". The dot and slash that
// tokens may contain are refused here.
TEST(SharedRecordCreate, UserIdLimitsAndCharacters) {
  struct Case {
    std::string user_id;
    bool ok;
  };
  // The row with a NUL passes its length, 3, explicitly. Built from the bare literal, the string
  // would end at the NUL and become "a", which is a valid id.
  const Case cases[] = {
      {"a", true},
      {std::string(64, 'u'), true},
      {std::string(65, 'u'), false},
      {"", false},
      {"Az09_-", true},
      {"a.b", false},
      {"a b", false},
      {"caf\xC3\xA9", false},
      {"a/b", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SharedRecord::create(c.user_id, kToken).has_value(), c.ok) << c.user_id;
  }
}

// A token has 16 to 4096 bytes. The rows with a forbidden byte put it between two runs of eight
// letters, giving 17 bytes or more, so that only the byte, and not the length, can cause the
// refusal.
TEST(SharedRecordCreate, TokenLimitsAndCharacters) {
  struct Case {
    std::string token;
    bool ok;
  };
  const Case cases[] = {
      {std::string(16, 't'), true},  {std::string(4096, 't'), true},
      {std::string(15, 't'), false}, {std::string(4097, 't'), false},
      {"AZaz09+-./=_~xyzw", true},   {"abcdefgh ijklmnop", false},
      {"abcdefgh%ijklmnop", false},  {"abcdefgh\xC3\xA9ijklmnop", false},
      {"abcdefgh\"ijklmnop", false}, {"abcdefgh\\ijklmnop", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SharedRecord::create("user", c.token).has_value(), c.ok) << c.token;
  }
}

TEST(SharedRecordCreate, StampsVersionAndTime) {
  const auto r = SharedRecord::create("u-1", kToken);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->v, 1);
  EXPECT_EQ(r->user_id, "u-1");
  EXPECT_EQ(r->refresh_token, kToken);
  // The bound tells milliseconds from seconds: a present-day time is about 1.7e12 in milliseconds
  // but only about 1.7e9 in seconds, which would fail.
  EXPECT_GT(r->updated_at, 1'600'000'000'000);
}

// Looks at bytes only and leaves length to the caller: the empty string has no bad byte, though
// create refuses it as a token. Bytes from 0x80 up are bad, so no UTF-8 sequence beyond ASCII can
// pass.
TEST(TokenHasBadChar, ByteSets) {
  EXPECT_FALSE(token_has_bad_char(""));
  EXPECT_FALSE(token_has_bad_char("AZaz09+-./=_~"));
  EXPECT_TRUE(token_has_bad_char(" "));
  EXPECT_TRUE(token_has_bad_char("a%"));
  EXPECT_TRUE(token_has_bad_char("\x80"));
  EXPECT_TRUE(token_has_bad_char("a,b"));
}

TEST(SharedRecordJson, WritesCompactFormByteForByte) {
  // Starts from parsed text because create would stamp the current time, and a byte-for-byte
  // comparison needs a fixed one. The expected text also fixes the key order, the absence of
  // spaces and the unescaped slash.
  auto r = SharedRecord::from_json(
      R"({"v":1,"user_id":"u_1-x","refresh_token":"a/b+c=d.e~f_g-hijkl","updated_at":1700000000123})");
  ASSERT_TRUE(r);
  EXPECT_EQ(
      r->to_json(),
      R"({"v":1,"user_id":"u_1-x","refresh_token":"a/b+c=d.e~f_g-hijkl","updated_at":1700000000123})");
}

TEST(SharedRecordJson, RoundTripsCreatedRecords) {
  // Both fields have their greatest length, and the token is all slashes, the character some JSON
  // writers escape. What create allows at its limits must also be readable by from_json.
  const auto r = SharedRecord::create(std::string(64, 'Z'), std::string(4096, '/'));
  ASSERT_TRUE(r);
  const auto back = SharedRecord::from_json(r->to_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->v, r->v);
  EXPECT_EQ(back->user_id, r->user_id);
  EXPECT_EQ(back->refresh_token, r->refresh_token);
  EXPECT_EQ(back->updated_at, r->updated_at);
}

struct ReadCase {
  const char* name;
  // A std::string and not a C string, since one row ends in a NUL byte that must reach the parser.
  std::string text;
  bool ok;
  // Zero is also what a record without updated_at reads as, so accepted rows that leave the key
  // out need no value here.
  std::int64_t updated_at = 0;
};

// T: a valid 16-byte token.
#define T "\"abcdefghijklmnop\""

// The version must be the integer 1 in plain form, so 1.0, 1e0 and "1" fail. Known keys may appear
// once; unknown ones may repeat, but their values must still be valid JSON. updated_at may be left
// out but not be null, and it spans the full signed 64-bit range, with one step past either end
// refused. Around the value only JSON white space is allowed, so a vertical tab, a NUL or a byte
// order mark fails.
TEST(SharedRecordFromJson, AcceptanceRules) {
  const ReadCase cases[] = {
      {"plain", R"({"v":1,"user_id":"u","refresh_token":)" T R"(,"updated_at":5})", true, 5},
      {"keys in any order", R"({"updated_at":7,"refresh_token":)" T R"(,"user_id":"u","v":1})",
       true, 7},
      {"updated_at missing", R"({"v":1,"user_id":"u","refresh_token":)" T "}", true, 0},
      {"v missing", R"({"user_id":"u","refresh_token":)" T "}", false},
      {"user_id missing", R"({"v":1,"refresh_token":)" T "}", false},
      {"token missing", R"({"v":1,"user_id":"u"})", false},
      {"v 2", R"({"v":2,"user_id":"u","refresh_token":)" T "}", false},
      {"v 0", R"({"v":0,"user_id":"u","refresh_token":)" T "}", false},
      {"v 256", R"({"v":256,"user_id":"u","refresh_token":)" T "}", false},
      {"v -1", R"({"v":-1,"user_id":"u","refresh_token":)" T "}", false},
      {"v 1.0", R"({"v":1.0,"user_id":"u","refresh_token":)" T "}", false},
      {"v 1e0", R"({"v":1e0,"user_id":"u","refresh_token":)" T "}", false},
      {"v string", R"({"v":"1","user_id":"u","refresh_token":)" T "}", false},
      {"v true", R"({"v":true,"user_id":"u","refresh_token":)" T "}", false},
      {"v leading zero", R"({"v":01,"user_id":"u","refresh_token":)" T "}", false},
      {"extra keys skipped",
       R"({"x":{"a":[1,2.5e3,{"b":null}],"c":"\u00e9"},"v":1,"user_id":"u","y":[],"refresh_token":)" T
       R"(,"z":false})",
       true, 0},
      {"unknown key twice", R"({"x":1,"x":2,"v":1,"user_id":"u","refresh_token":)" T "}", true, 0},
      {"user_id twice", R"({"v":1,"user_id":"u","user_id":"u","refresh_token":)" T "}", false},
      {"v twice", R"({"v":1,"v":1,"user_id":"u","refresh_token":)" T "}", false},
      {"updated_at twice",
       R"({"v":1,"user_id":"u","refresh_token":)" T R"(,"updated_at":1,"updated_at":1})", false},
      {"updated_at null", R"({"v":1,"user_id":"u","refresh_token":)" T R"(,"updated_at":null})",
       false},
      {"updated_at 1.5", R"({"v":1,"user_id":"u","refresh_token":)" T R"(,"updated_at":1.5})",
       false},
      {"updated_at max",
       R"({"v":1,"user_id":"u","refresh_token":)" T R"(,"updated_at":9223372036854775807})", true,
       INT64_MAX},
      {"updated_at min",
       R"({"v":1,"user_id":"u","refresh_token":)" T R"(,"updated_at":-9223372036854775808})", true,
       INT64_MIN},
      {"updated_at too big",
       R"({"v":1,"user_id":"u","refresh_token":)" T R"(,"updated_at":9223372036854775808})", false},
      {"updated_at too small",
       R"({"v":1,"user_id":"u","refresh_token":)" T R"(,"updated_at":-9223372036854775809})",
       false},
      {"user_id null", R"({"v":1,"user_id":null,"refresh_token":)" T "}", false},
      {"user_id number", R"({"v":1,"user_id":42,"refresh_token":)" T "}", false},
      {"user_id with dot", R"({"v":1,"user_id":"a.b","refresh_token":)" T "}", false},
      {"escapes decoded first", R"({"v":1,"user_id":"\u0041\u005f","refresh_token":)" T "}", true,
       0},
      {"escaped slash in token", R"({"v":1,"user_id":"u","refresh_token":"abcdefgh\/ijklmnop"})",
       true, 0},
      {"escape making a bad char",
       R"({"v":1,"user_id":"u","refresh_token":"abcdefgh\u0020ijklmnop"})", false},
      {"short token", R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmno"})", false},
      {"trailing line feed", R"({"v":1,"user_id":"u","refresh_token":)" T "}\n", true, 0},
      {"white space everywhere",
       " \t\r\n{ \"v\" : 1 , \"user_id\" : \"u\" , \"refresh_token\" : " T " } \r\n\t ", true, 0},
      {"trailing character", R"({"v":1,"user_id":"u","refresh_token":)" T "}x", false},
      {"trailing second value", R"({"v":1,"user_id":"u","refresh_token":)" T "}{}", false},
      {"trailing vertical tab", R"({"v":1,"user_id":"u","refresh_token":)" T "}\v", false},
      {"trailing NUL", std::string(R"({"v":1,"user_id":"u","refresh_token":)" T "}") + '\0', false},
      {"byte order mark",
       "\xEF\xBB\xBF"
       R"({"v":1,"user_id":"u","refresh_token":)" T "}",
       false},
      {"trailing comma", R"({"v":1,"user_id":"u","refresh_token":)" T ",}", false},
      {"unterminated", R"({"v":1,"user_id":"u","refresh_token":)" T, false},
      {"array of 3", R"([1,"u",)" T "]", true, 0},
      {"array of 4", R"([1,"u",)" T ",9]", true, 9},
      {"array of 2", R"([1,"u"])", false},
      {"array of 5", R"([1,"u",)" T ",9,0]", false},
      {"array wrong order", R"(["u",1,)" T "]", false},
      {"array with null updated_at", R"([1,"u",)" T ",null]", false},
      {"empty array", "[]", false},
      {"empty object", "{}", false},
      {"string", R"("x")", false},
      {"number", "1", false},
      {"null", "null", false},
      {"empty", "", false},
      {"raw control character in string",
       "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"abcdefgh\tijklmnop\"}", false},
      {"lone surrogate in skipped value",
       R"({"x":"\ud800","v":1,"user_id":"u","refresh_token":)" T "}", false},
      {"surrogate pair in skipped value",
       R"({"x":"\ud83d\ude00","v":1,"user_id":"u","refresh_token":)" T "}", true, 0},
      {"bad UTF-8 in skipped value",
       "{\"x\":\"\xC3\",\"v\":1,\"user_id\":\"u\",\"refresh_token\":" T "}", false},
      {"bad skipped value", R"({"x":[1,],"v":1,"user_id":"u","refresh_token":)" T "}", false},
      {"skipped literal typo", R"({"x":nul,"v":1,"user_id":"u","refresh_token":)" T "}", false},
      {"deeply nested skipped value",
       R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') +
           R"(,"v":1,"user_id":"u","refresh_token":)" T "}",
       true, 0},
      {"unclosed nested skipped value",
       R"({"x":)" + std::string(100000, '[') + R"(,"v":1,"user_id":"u","refresh_token":)" T "}",
       false},
  };
  for (const auto& c : cases) {
    const auto r = SharedRecord::from_json(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    // Both conditions matter: a refused record has no value to read, and a row wrongly accepted
    // has already been reported above.
    if (r && c.ok) {
      EXPECT_EQ(r->updated_at, c.updated_at) << c.name;
    }
  }
}

#undef T

}  // namespace
