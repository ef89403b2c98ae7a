#include "shell/offline_page.hpp"

#include <charconv>
#include <cstdint>

#include <unicode/utf8.h>

#include "scripts/page_scripts.hpp"
#include "shell/text_template.hpp"

namespace kavio::shell {
namespace {

void append_u_escape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

bool is_control(UChar32 c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string offline_error_line(int web_error_status) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, web_error_status);
  (void)ec;  // sixteen characters hold every int
  std::string line = "\u06A9\u062F\u0650 \u062E\u0637\u0627 \u00B7 error ";
  line.append(digits, end);
  return line;
}

std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(ch);
    }
  }
  return out;
}

std::string script_string_content(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    if (c == U'\\') {
      out += "\\\\";
    } else if (c == U'"') {
      out += "\\\"";
    } else if (is_control(c) || c == 0x2028 || c == 0x2029 || c == U'<') {
      append_u_escape(out, static_cast<std::uint32_t>(c));
    } else if (c == 0xFFFD) {
      out += "\uFFFD";
    } else {
      out.append(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin)));
    }
  }
  return out;
}

std::string offline_page_html(const OfflinePageCapture& capture, int web_error_status) {
  return fill_template(
      scripts::OFFLINE_PAGE_TEMPLATE,
      {escape_html_text(capture.title), escape_html_text(offline_error_line(web_error_status)),
       script_string_content(capture.retry_address)});
}

}  // namespace kavio::shell
