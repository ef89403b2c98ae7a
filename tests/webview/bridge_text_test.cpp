// The event-name check and the texts the bridge reads from and writes to pages.
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webview/bridge_internal.hpp"
#include "webview/event_name.hpp"
#include "webview/js_text.hpp"

namespace kavio::webview {
namespace {

// The accepted samples use letters, digits and "-", "/", ":" and "_". The refused ones include the
// empty name and characters that could end or alter the quoted literal a name is written into,
// such as quotes, a backslash and a newline.
TEST(EventName, AllowedCharacters) {
  for (const char* ok : {"kavio://update-progress", "a", "A_b-c/d:e", "test-event", "0"})
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  for (const char* bad : {"", "bad name", "a.b", "a\"b", "a\\b", "évent", "a\nb", "a'b", "a)"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

// The payload travels as a string literal that holds JSON text, so it is escaped twice. The
// leading "&&" makes the script do nothing on a page without the receiving function. An
// ordered_json is needed for the expected text: a plain json object would sort the keys to
// percent, received, total.
TEST(BridgeText, DeliveryScript) {
  nlohmann::ordered_json progress;
  progress["received"] = 1;
  progress["total"] = 2;
  progress["percent"] = 50;
  EXPECT_EQ(detail::delivery_script("kavio://update-progress", detail::json_text(progress)),
            "window.__KAVIO_EVENT__&&window.__KAVIO_EVENT__(\"kavio://update-progress\","
            "\"{\\\"received\\\":1,\\\"total\\\":2,\\\"percent\\\":50}\");");

  // The payload's text comes back whole from the literal it is written into.
  const std::string prefix = "window.__KAVIO_EVENT__&&window.__KAVIO_EVENT__(\"e\",";
  for (std::string payload :
       {std::string(R"({"q":"a\"b\\c","u":"\u0000"})"), std::string("[\n1,\t2\r]"),
        std::string("\"line\xe2\x80\xa8"
                    "para\xe2\x80\xa9"
                    "end\""),
        std::string("null")}) {
    std::string script = detail::delivery_script("e", payload);
    ASSERT_TRUE(script.starts_with(prefix)) << script;
    ASSERT_TRUE(script.ends_with(");")) << script;
    // What is left after the prefix and the closing ");" is the literal alone, hence the extra 2.
    std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    // U+2028 counted as a line end inside JavaScript literals before ES2019, so it has to be
    // written as an escape.
    EXPECT_EQ(literal.find("\xe2\x80\xa8"), std::string::npos);
    EXPECT_EQ(literal.find_first_of("\n\r\t"), std::string::npos);
    // With exceptions off, a malformed literal gives a discarded value, and the next assertion
    // reports it with its text.
    auto back = nlohmann::json::parse(literal, nullptr, false);
    ASSERT_TRUE(back.is_string()) << literal;
    EXPECT_EQ(back.get<std::string>(), payload);
  }
}

// A reply is the byte 1, then "o" with JSON text for a success or "e" with the plain, unquoted
// message for a failure.
TEST(BridgeText, ReplyEncoding) {
  EXPECT_EQ(detail::encode_reply(nlohmann::json("x")), "\x01o\"x\"");
  EXPECT_EQ(detail::encode_reply(nullptr), "\x01onull");
  // The expected text is split after "\x01" because "e", "b", "a" and "d" are hex digits and would
  // be read as part of the escape.
  EXPECT_EQ(detail::encode_reply(std::unexpected(std::string("bad base64"))),
            "\x01"
            "ebad base64");
  // Invalid UTF-8 in a value or a failure text still gives valid text, and no NUL.
  std::string bad = "a\xff";
  EXPECT_EQ(detail::encode_reply(nlohmann::json(bad)), "\x01o\"a\xef\xbf\xbd\"");
  // The explicit length 4 keeps the NUL and what follows it; from the literal alone the string
  // would end after "a".
  std::string text = detail::encode_reply(std::unexpected(std::string("a\0b\xff", 4)));
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
}

// The head is a key of fixed length, one kind character, then command and origin, each as a
// decimal length, a colon and that many units. The rest is the body. Here "4:" takes "echo", "22:"
// takes the origin, and the JSON remains.
TEST(BridgeText, CallHead) {
  const std::string key(64, 'k');
  std::string text = key + "j4:echo22:https://panel.kavio.ir{\"text\":1}";
  auto head = detail::parse_call_head(text, 64);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->key, key);
  EXPECT_EQ(head->kind, 'j');
  EXPECT_EQ(head->command, "echo");
  EXPECT_EQ(head->origin, "https://panel.kavio.ir");
  EXPECT_EQ(head->body, "{\"text\":1}");

  // Lengths count UTF-16 code units: "é" is one, "😀" two.
  text = key + "j3:é😀4:null{}";
  head = detail::parse_call_head(text, 64);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->command, "é😀");
  EXPECT_EQ(head->origin, "null");
  EXPECT_EQ(head->body, "{}");

  // Fields holding ":" and digits are taken by their length only.
  text = key + "o13:plugin:event|9:a:1:b:2:3x";
  head = detail::parse_call_head(text, 64);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->command, "plugin:event|");
  EXPECT_EQ(head->origin, "a:1:b:2:3");
  EXPECT_EQ(head->body, "x");

  // Refused are a missing kind, a missing or non-numeric length, a length beyond the text that is
  // left, a missing origin and a text shorter than the key.
  for (const std::string& bad :
       {std::string(""), key, key + "j", key + "j:echo", key + "jx:echo", key + "j9:echo",
        key + "j4:echo", key + "j4:echo:null", key + "j4:echo9:null",
        key + "j1234567890:echo4:null", std::string(10, 'k') + "j4:echo4:null"})
    EXPECT_FALSE(detail::parse_call_head(bad, 64)) << bad;
  // A surrogate pair cannot be split.
  EXPECT_FALSE(detail::parse_call_head(key + "j1:😀4:null", 64));
}

// The member's value comes back as its original text, so "-1.5e3" is not rewritten. Only the
// outermost object's names count, escapes in a name are decoded before comparing, and the last of
// two equal names wins. A text that is not an object gives none.
TEST(BridgeText, MemberText) {
  struct Case {
    std::string text;
    std::optional<std::string> payload;
  };
  const Case cases[] = {
      {R"({"event":"e","payload":{"a":[1,{"b":"}"}]}})", R"({"a":[1,{"b":"}"}]})"},
      {R"({"payload":"a\"},]b","event":"e"})", R"("a\"},]b")"},
      {R"({"payload":-1.5e3,"x":1})", "-1.5e3"},
      {R"( { "x" : [ "payload" ] , "payload" : true } )", "true"},
      {R"({"pay\u006coad":null})", "null"},
      {R"({"payload":1,"payload":[2]})", "[2]"},
      {R"({"payload\\":1})", std::nullopt},
      {R"({"event":"payload"})", std::nullopt},
      {R"({"nested":{"payload":1}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["payload",1])", std::nullopt},
      {R"("payload")", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = detail::member_json_text(c.text, "payload");
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.payload) << c.text;
  }
}

TEST(BridgeText, MemberTextAtAnyDepth) {
  // Far deeper than any native stack would take by recursion.
  constexpr std::size_t kDepth = 200'000;
  // The innermost array holds the string "]", which must not be counted as a closing bracket. The
  // whole value is 200000 + 3 + 200000 = 400003 characters.
  std::string deep = std::string(kDepth, '[') + "\"]\"" + std::string(kDepth, ']');
  std::string text = R"({"event":"e","payload":)" + deep + R"(,"after":1})";
  ASSERT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
  auto got = detail::member_json_text(text, "payload");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), deep.size());
  EXPECT_EQ(*got, deep);
  // Finding this member shows that the scan goes on at the right place behind the deep value.
  auto after = detail::member_json_text(text, "after");
  EXPECT_EQ(after.value_or(""), "1");
}

// The text is returned only when its UTF-16 length is exactly the number given; one more or one
// less gives none. Each round of long_mixed adds 8 + 10 units, so 100 rounds make 1800.
TEST(JsText, CopiedWhenItHoldsTheUnits) {
  const std::string mixed = "ab\u00e9c\U0001F600d\u20ac";  // 1+1+1+1+2+1+1 units
  std::string long_mixed;
  for (int i = 0; i < 100; ++i) long_mixed += mixed + "0123456789";
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"a", 1},
      {"\u00e9", 1},
      {"\u20ac", 1},
      {"\U0001F600", 2},
      {std::string("a\0b", 3), 3},
      {"0123456\U0001F600", 9},  // a sequence across the eight-byte step
      {mixed, 8},
      {long_mixed, 1800},
      {std::string(1 << 20, 'x'), 1 << 20},
  };
  for (const auto& [text, units] : cases) {
    EXPECT_EQ(detail::copy_if_utf16_length(text, units), text);
    EXPECT_FALSE(detail::copy_if_utf16_length(text, units + 1)) << text;
    // The count is unsigned, so 0 - 1 would wrap round to the largest value.
    if (units > 0) {
      EXPECT_FALSE(detail::copy_if_utf16_length(text, units - 1)) << text;
    }
  }
}

// A plain C string would end at the first U+0000, so these cases put one at the start, in the
// middle and at the end, in short and long texts.
TEST(JsText, WholeTextWithU0000) {
  JSCContext* context = jsc_context_new();
  struct Case {
    const char* script;
    std::string text;
  };
  const std::string long_text(200000, 'x');
  // The doubled backslashes leave the escapes to JavaScript; the script itself is passed as a C
  // string and must hold no real NUL.
  const Case cases[] = {
      {"'abc'", "abc"},
      {"''", ""},
      {"'a\\u0000b'", std::string("a\0b", 3)},
      {"'\\u0000'", std::string(1, '\0')},
      {"'\\u00e9\\ud83d\\ude00\\u0000x'", std::string("\u00e9\U0001F600\0x", 8)},
      {"'x'.repeat(200000)", long_text},
      {"'\\u0000'.repeat(70000) + 'tail'", std::string(70000, '\0') + "tail"},
      {"'x'.repeat(200000) + '\\u0000'", long_text + std::string(1, '\0')},
      // JavaScriptCore ends a text at a lone surrogate.
      {"'ab\\ud800cd'", "ab"},
  };
  for (const Case& c : cases) {
    JSCValue* value = jsc_context_evaluate(context, c.script, -1);
    ASSERT_TRUE(jsc_value_is_string(value)) << c.script;
    std::string text = detail::js_string_text(value);
    EXPECT_EQ(text.size(), c.text.size()) << c.script;
    // Compared inside EXPECT_TRUE, so a failed case does not print hundreds of thousands of
    // characters.
    EXPECT_TRUE(text == c.text) << c.script;
    g_object_unref(value);
  }
  g_object_unref(context);
}

}  // namespace
}  // namespace kavio::webview
