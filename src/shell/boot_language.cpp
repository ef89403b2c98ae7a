#include "shell/boot_language.hpp"

#include <glib.h>

#include <charconv>

#include "common/child_process.hpp"
#include "common/unicode_text.hpp"
#include "manifest/shell_manifest.hpp"

namespace kavio::shell {

std::string boot_language_key(std::string_view candidate, std::string_view product_name) {
  std::string key = "HKCU\\Software\\";
  key += candidate;
  key += '\\';
  key += product_name;
  return key;
}

std::vector<std::string> boot_language_candidates(const manifest::ShellConfig& config) {
  std::vector<std::string> candidates;
  if (config.publisher) candidates.push_back(*config.publisher);
  const std::string& id = config.identifier;
  if (auto dot = id.find('.'); dot != std::string::npos) {
    auto next = id.find('.', dot + 1);
    candidates.push_back(id.substr(dot + 1, next == std::string::npos ? next : next - dot - 1));
  }
  return candidates;
}

namespace {

// Valid UTF-8 with invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    const gchar* bad = nullptr;
    g_utf8_validate(p, end - p, &bad);
    out.append(p, bad);
    if (bad >= end) break;
    out += "\xEF\xBF\xBD";
    // Skip one malformed sequence: the lead byte and any continuation bytes.
    p = bad + 1;
    while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  }
  return out;
}

}  // namespace

std::optional<std::uint32_t> parse_installer_language_output(std::string_view output) {
  std::string text = lossy_utf8(output);
  // The last piece between runs of Unicode white space.
  const char* begin = text.c_str();
  const char* p = begin;
  const char* piece_start = nullptr;
  const char* piece_end = nullptr;
  const char* current = nullptr;
  while (*p) {
    gunichar c = g_utf8_get_char(p);
    const char* next = g_utf8_next_char(p);
    if (is_white_space(static_cast<char32_t>(c))) {
      if (current) {
        piece_start = current;
        piece_end = p;
        current = nullptr;
      }
    } else if (!current) {
      current = p;
    }
    p = next;
  }
  if (current) {
    piece_start = current;
    piece_end = p;
  }
  if (!piece_start) return std::nullopt;
  std::string_view piece(piece_start, piece_end - piece_start);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || ptr != piece.data() + piece.size()) return std::nullopt;
  return value;
}

std::string boot_language_for(std::uint32_t language) {
  switch (language & 0x3FF) {
    case 0x29:
      return "fa";
    case 0x09:
      return "en";
    case 0x01:
      return "ar";
    default:
      return "";
  }
}

std::optional<std::uint32_t> query_installer_language(const std::string& key) {
  SpawnOptions options;
  options.in = Stream::kNull;
  options.out = Stream::kCapture;
  options.err = Stream::kNull;
  auto result = run_and_wait({"reg", "query", key, "/v", "Installer Language"}, options);
  if (!result) return std::nullopt;
  return parse_installer_language_output(result->out);
}

std::string choose_boot_language(const manifest::ShellConfig& config,
                                 InstallerLanguageQuery query) {
  for (const auto& candidate : boot_language_candidates(config)) {
    auto number = query(boot_language_key(candidate, config.product_name));
    if (number) return boot_language_for(*number);
  }
  return "";
}

}  // namespace kavio::shell
