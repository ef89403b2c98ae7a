/*
 * Checks how named arguments are taken from a command's payload and the exact wording of the
 * refusals. Each test builds a request, mostly from JSON text through json_request, and hands it
 * to one of the typed getters. A getter gives a value or an error text; the optional ones also
 * have a third outcome, success without a value. The wording matters because pages receive these
 * texts as their rejections.
 */
#include "webview/command_args.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kavio::webview {
namespace {

CommandRequest request(std::string name, Payload payload) {
  CommandRequest req;
  req.name = std::move(name);
  req.payload = std::move(payload);
  return req;
}

// Each request made here is named "cmd", which is the command the expected error texts mention.
// The text must be valid JSON, since parse throws otherwise.
CommandRequest json_request(std::string_view json) {
  return request("cmd", nlohmann::json::parse(json));
}

// A key that is null counts as missing, while a value of another type gets an error naming both
// types. Arguments that are not an object at all are refused before any key is looked up.
TEST(CommandArgs, RequiredString) {
  EXPECT_EQ(arg_string(json_request(R"({"text":"hi"})"), "text").value(), "hi");
  EXPECT_EQ(arg_string(json_request(R"({})"), "text").error(),
            "command cmd missing required key text");
  EXPECT_EQ(arg_string(json_request(R"({"text":null})"), "text").error(),
            "command cmd missing required key text");
  EXPECT_EQ(arg_string(json_request(R"({"text":5})"), "text").error(),
            "invalid args `text` for command `cmd`: expected a string, got a number");
  // null as the whole payload is an empty argument object
  EXPECT_EQ(arg_string(json_request("null"), "text").error(),
            "command cmd missing required key text");
  EXPECT_EQ(arg_string(json_request("[1]"), "text").error(),
            "invalid args `text` for command `cmd`: the arguments are an array, not an object");
}

TEST(CommandArgs, OptionalString) {
  EXPECT_EQ(arg_opt_string(json_request(R"({"lang":"fa"})"), "lang").value(), "fa");
  // An empty string is a value; only a missing key or null means none.
  EXPECT_EQ(arg_opt_string(json_request(R"({"lang":""})"), "lang").value(), "");
  EXPECT_EQ(arg_opt_string(json_request(R"({})"), "lang").value(), std::nullopt);
  EXPECT_EQ(arg_opt_string(json_request(R"({"lang":null})"), "lang").value(), std::nullopt);
  EXPECT_FALSE(arg_opt_string(json_request(R"({"lang":true})"), "lang").has_value());
}

TEST(CommandArgs, Numbers) {
  EXPECT_EQ(arg_opt_number(json_request(R"({"w":100})"), "w").value(), 100.0);
  EXPECT_EQ(arg_opt_number(json_request(R"({"w":-2.5})"), "w").value(), -2.5);
  EXPECT_EQ(arg_opt_number(json_request(R"({})"), "w").value(), std::nullopt);
  EXPECT_EQ(arg_opt_number(json_request(R"({"w":"100"})"), "w").error(),
            "invalid args `w` for command `cmd`: expected a number, got a string");
  EXPECT_FLOAT_EQ(*arg_opt_f32(json_request(R"({"rate":1.5})"), "rate").value(), 1.5f);
  EXPECT_EQ(arg_opt_f32(json_request(R"({"rate":null})"), "rate").value(), std::nullopt);
  EXPECT_FALSE(arg_opt_f32(json_request(R"({"rate":"fast"})"), "rate").has_value());
  // Out of the float range: the nearest float, an infinity from halfway on.
  EXPECT_EQ(arg_opt_f32(json_request(R"({"rate":1e300})"), "rate").value(),
            std::numeric_limits<float>::infinity());
  EXPECT_EQ(arg_opt_f32(json_request(R"({"rate":-1e39})"), "rate").value(),
            -std::numeric_limits<float>::infinity());
  // This number lies slightly above the largest float but less than half a step away, so it rounds
  // down to that maximum and not to infinity.
  EXPECT_EQ(arg_opt_f32(json_request(R"({"rate":3.4028235e38})"), "rate").value(),
            std::numeric_limits<float>::max());
}

// A number is accepted by its value, not its spelling: 5.0 gives 5, while 2.5 has a fraction and
// 1e20 exceeds the maximum of about 1.8e19.
TEST(CommandArgs, UnsignedIntegers) {
  struct Case {
    const char* json;
    std::optional<std::uint64_t> value;  // none: refused
    bool absent = false;
  };
  const Case cases[] = {
      {R"({"total":0})", 0},
      {R"({"total":1048576})", 1048576},
      {R"({"total":18446744073709551615})", UINT64_MAX},
      {R"({"total":5.0})", 5},
      {R"({"total":-1})", std::nullopt},
      {R"({"total":2.5})", std::nullopt},
      {R"({"total":1e20})", std::nullopt},
      {R"({"total":"3"})", std::nullopt},
      {R"({"total":true})", std::nullopt},
      {R"({"total":null})", std::nullopt, true},
      {R"({})", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto got = arg_opt_u64(json_request(c.json), "total");
    // Tested first because an absent argument and a refused one both have no value in the table;
    // only the flag tells success without a value from an error.
    if (c.absent) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, std::nullopt);
    } else if (c.value) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.value);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().starts_with("invalid args `total` for command `cmd`: "))
          << got.error();
    }
  }
  EXPECT_EQ(arg_opt_u64(json_request(R"({"total":-1})"), "total").error(),
            "invalid args `total` for command `cmd`: expected an integer from 0 to "
            "18446744073709551615, got the negative number -1");
}

// Raw bytes are refused even by the optional getters, so a wrong kind of payload is not mistaken
// for a left-out argument.
TEST(CommandArgs, RawBytesHaveNoNamedArguments) {
  auto req = request("kavio_update_begin", std::vector<std::uint8_t>{1, 2, 3});
  const std::string expected =
      "invalid args `total` for command `kavio_update_begin`: the payload is raw bytes, not named "
      "arguments";
  EXPECT_EQ(arg_opt_u64(req, "total").error(), expected);
  EXPECT_FALSE(arg_string(req, "total").has_value());
  EXPECT_FALSE(arg_opt_string(req, "total").has_value());
  EXPECT_FALSE(arg_opt_number(req, "total").has_value());
  EXPECT_FALSE(arg_opt_f32(req, "total").has_value());
}

TEST(CommandArgs, DeepArgumentsCostNoStack) {
  // Parsing, moving, taking arguments beside a deep value, refusing a deep
  // value and destroying it all run without recursion: a depth far beyond any
  // native stack passes.
  constexpr std::size_t kDepth = 200'000;
  std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  CommandRequest req = json_request(R"({"op":"x","deep":)" + deep + "}");
  // The move hands over the deep value without copying it level by level.
  CommandRequest moved = std::move(req);
  EXPECT_EQ(arg_string(moved, "op").value(), "x");
  EXPECT_EQ(arg_opt_number(moved, "deep").error(),
            "invalid args `deep` for command `cmd`: expected a number, got an array");
  EXPECT_EQ(arg_opt_u64(moved, "deep").error(),
            "invalid args `deep` for command `cmd`: expected an integer from 0 to "
            "18446744073709551615, got an array");
  // Here the deep array is the whole payload, so the temporary request also destroys it at the end
  // of the statement.
  EXPECT_EQ(arg_string(json_request(deep), "op").error(),
            "invalid args `op` for command `cmd`: the arguments are an array, not an object");
}

}  // namespace
}  // namespace kavio::webview
