// The event-name check and the texts the bridge reads from and writes to pages.
#include <glib.h>
#include <gtest/gtest.h>

#include "webview/bridge_internal.hpp"
#include "webview/event_name.hpp"

namespace kavio::webview {
namespace {

TEST(EventName, AllowedCharacters) {
  for (const char* ok : {"kavio://update-progress", "a", "A_b-c/d:e", "test-event", "0"})
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  for (const char* bad : {"", "bad name", "a.b", "a\"b", "a\\b", "évent", "a\nb", "a'b", "a)"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST(BridgeText, DeliveryScript) {
  nlohmann::ordered_json progress;
  progress["received"] = 1;
  progress["total"] = 2;
  progress["percent"] = 50;
  EXPECT_EQ(detail::delivery_script("kavio://update-progress", detail::json_text(progress)),
            "window.__KAVIO_EVENT__&&window.__KAVIO_EVENT__(\"kavio://update-progress\","
            "{\"received\":1,\"total\":2,\"percent\":50});");
}

TEST(BridgeText, ReplyEncoding) {
  EXPECT_EQ(detail::encode_reply(nlohmann::json("x")), "\x01o\"x\"");
  EXPECT_EQ(detail::encode_reply(nullptr), "\x01onull");
  EXPECT_EQ(detail::encode_reply(std::unexpected(std::string("bad base64"))),
            "\x01"
            "ebad base64");
  // Invalid UTF-8 in a value or a failure text still gives valid text, and no NUL.
  std::string bad = "a\xff";
  EXPECT_EQ(detail::encode_reply(nlohmann::json(bad)), "\x01o\"a\xef\xbf\xbd\"");
  std::string text = detail::encode_reply(std::unexpected(std::string("a\0b\xff", 4)));
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
}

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

  for (const std::string& bad :
       {std::string(""), key, key + "j", key + "j:echo", key + "jx:echo", key + "j9:echo",
        key + "j4:echo", key + "j4:echo:null", key + "j4:echo9:null",
        key + "j1234567890:echo4:null", std::string(10, 'k') + "j4:echo4:null"})
    EXPECT_FALSE(detail::parse_call_head(bad, 64)) << bad;
  // A surrogate pair cannot be split.
  EXPECT_FALSE(detail::parse_call_head(key + "j1:😀4:null", 64));
}

}  // namespace
}  // namespace kavio::webview
