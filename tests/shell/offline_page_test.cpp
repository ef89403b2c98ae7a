/*
 * Tests the page shown when the panel can't be loaded, from its escaping helpers up to the
 * finished HTML. The title and the retry address go into different contexts, markup and a script
 * string, and each has its own escaping rules. The page tests then fill the template with awkward
 * values and check that these stay plain data, and the last test fixes the template's own content
 * and order.
 */
#include "shell/offline_page.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scripts/page_scripts.hpp"

namespace {

using kavio::shell::escape_html_text;
using kavio::shell::offline_error_line;
using kavio::shell::offline_page_html;
using kavio::shell::OfflinePageCapture;
using kavio::shell::script_string_content;

// The ampersand in the query shows whether an address is wrongly escaped as HTML inside the
// script.
const std::string kPanel = "https://panel.kavio.ir/app/authenticator?standalone=1&sv=1.1.1.20";

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  // Moves on by one character, so overlapping matches would count too.
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

TEST(OfflineErrorLine, IsPersianAndEnglishWithTheSignedStatus) {
  EXPECT_EQ(offline_error_line(13), "کدِ خطا · error 13");
  EXPECT_EQ(offline_error_line(0), "کدِ خطا · error 0");
  // The smallest int, written as a subtraction because 2147483648 alone doesn't fit an int.
  EXPECT_EQ(offline_error_line(-2147483647 - 1), "کدِ خطا · error -2147483648");
}

// If the ampersand were replaced last, "<" would become "&lt;" and then "&amp;lt;". Input that is
// already escaped is escaped again, so it shows up as typed.
TEST(EscapeHtmlText, EscapesAmpersandFirstAndKeepsSingleQuotes) {
  EXPECT_EQ(escape_html_text(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e'f");
  EXPECT_EQ(escape_html_text("&lt;"), "&amp;lt;");
  EXPECT_EQ(escape_html_text("کدِ دومرحله‌ای"), "کدِ دومرحله‌ای");
}

struct ContentCase {
  std::string text;
  std::string content;
};

TEST(ScriptStringContent, EscapesWhatCouldEndTheLiteralOrTheScript) {
  const std::vector<ContentCase> cases = {
      {kPanel, kPanel},
      {R"(a"b\c)", R"(a\"b\\c)"},
      {"x</script><script>alert(1)</script>",
       R"(x\u003c/script>\u003cscript>alert(1)\u003c/script>)"},
      {"<!--", R"(\u003c!--)"},
      {"a\u2028b\u2029c", R"(a\u2028b\u2029c)"},
      {std::string("\0\t\n\r\x1f\x7f", 6), R"(\u0000\u0009\u000a\u000d\u001f\u007f)"},
      {"\xc2\x85", R"(\u0085)"},
      {"it's \u06a9\u200c\U0001f4e1", "it's \u06a9\u200c\U0001f4e1"},
      {"a\xff"
       "b",
       "a\ufffdb"},
  };
  for (const auto& c : cases) EXPECT_EQ(script_string_content(c.text), c.content) << c.text;
}

TEST(OfflinePageHtml, FillsTitleTwiceErrorLineAndRetryAddress) {
  // The title fills {0} in two places, the error line {1} and the address {2}.
  const std::string page = offline_page_html({"Authenticator", kPanel}, 13);
  EXPECT_NE(page.find("<title>Authenticator</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Authenticator</h1>"), std::string::npos);
  EXPECT_NE(page.find("<small>کدِ خطا · error 13</small>"), std::string::npos);
  // The whole query, "&sv=1.1.1.20" included, reaches the retry.
  EXPECT_NE(page.find("var U=\"" + kPanel + "\";"), std::string::npos);
  // No placeholder may survive the filling.
  EXPECT_EQ(page.find("{0}"), std::string::npos);
  EXPECT_EQ(page.find("{1}"), std::string::npos);
  EXPECT_EQ(page.find("{2}"), std::string::npos);
}

TEST(OfflinePageHtml, ShowsMarkupInTheTitleAsText) {
  const std::string page = offline_page_html({R"(<b>"A&B"</b> {2})", kPanel}, 6);
  // Two hits, for the title element and the heading. The "{2}" in the title stays literal, so
  // filled text is not searched for placeholders.
  EXPECT_EQ(count(page, "&lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt; {2}"), 2u);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

TEST(OfflinePageHtml, NastyRetryAddressCannotEndTheScript) {
  const std::string retry = "https://panel.kavio.ir/app/a\"b\\c</script>\u2028?x=1";
  const std::string page = offline_page_html({"T", retry}, 12);
  const auto script = page.find("<script>");
  ASSERT_NE(script, std::string::npos);
  // The first closing tag after the script opens is where an HTML parser ends the script, whatever
  // string it may be in.
  const auto end = page.find("</script>", script);
  ASSERT_NE(end, std::string::npos);
  // A single closing tag means the address did not add one of its own.
  EXPECT_EQ(count(page, "</script>"), 1u);
  // The whole escaped address must lie before that tag, inside the script.
  EXPECT_NE(page.substr(script, end - script).find(script_string_content(retry)),
            std::string::npos);
  EXPECT_EQ(page.find("\u2028"), std::string::npos);
}

// The template's elements, attributes, texts and style rules, in document order.
TEST(OfflinePageTemplate, HoldsThePageInOrder) {
  const std::string page(kavio::scripts::OFFLINE_PAGE_TEMPLATE);
  // Only these pieces and their order are fixed, so white space between them may change. The
  // interval of 10000 milliseconds has to agree with the ten seconds promised in both texts.
  const std::vector<std::string> in_order = {
      "<!doctype html>",
      R"(<html lang="fa" dir="rtl">)",
      "<head>",
      R"(<meta charset="utf-8">)",
      R"(<meta name="viewport" content="width=device-width,initial-scale=1">)",
      "<title>{0}</title>",
      "<style>",
      R"(html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;font-family:Vazirmatn,"Segoe UI",Tahoma,sans-serif})",
      "main{min-height:100%;display:flex;flex-direction:column;align-items:center;"
      "justify-content:center;gap:14px;padding:24px;text-align:center}",
      "h1{font-size:22px;margin:0}",
      "p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px}",
      ".en{direction:ltr;font-size:13px;color:#7f8ea6}",
      "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;background:#2f8f5b;"
      "color:#fff;font-size:15px;cursor:pointer}",
      "small{color:#56657d;direction:ltr}",
      "</style>",
      "</head>",
      "<body>",
      "<main>",
      "<div style=\"font-size:44px\">\U0001f4e1</div>",
      "<h1>{0}</h1>",
      "<p>به کارسازِ کاویو دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
      "میکوشیم.</p>",
      "<p class=\"en\">The Kavio server cannot be reached. Check the internet connection — we "
      "retry "
      "every 10 seconds.</p>",
      "<button id=\"r\">دوباره بکوش · Retry</button>",
      "<small>{1}</small>",
      "</main>",
      "<script>",
      "var U=\"{2}\";",
      "function go(){location.replace(U)}",
      "document.getElementById(\"r\").onclick=go;",
      "setInterval(go,10000);",
      "</script>",
      "</body>",
      "</html>",
  };
  std::size_t at = 0;
  for (const auto& piece : in_order) {
    const auto found = page.find(piece, at);
    // Must end the test: adding to npos would wrap around and send the next search to a wrong
    // position.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
    // Continuing behind the piece just found is what enforces the order and keeps one occurrence
    // from serving twice.
    at = found + piece.size();
  }
}

}  // namespace
