// Prints the shell's generated page texts so that the JavaScript tests can run
// them in a real engine. Texts arrive hex-encoded, so any bytes can be given.
//   kavio_page_texts main <panel-hex> <lang-hex>
//   kavio_page_texts window <panel-hex>
//   kavio_page_texts offline <title-hex> <status> <retry-hex>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "shell/init_script.hpp"
#include "shell/offline_page.hpp"

namespace {

std::optional<std::string> from_hex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]);
    int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

int usage() {
  std::cerr << "usage: kavio_page_texts main <panel-hex> <lang-hex> | window <panel-hex> | "
               "offline <title-hex> <status> <retry-hex>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view mode = argv[1];
  std::string text;
  if (mode == "main" && argc == 4) {
    auto panel = from_hex(argv[2]);
    auto lang = from_hex(argv[3]);
    if (!panel || !lang) return usage();
    text = kavio::shell::main_init_script(*panel, *lang);
  } else if (mode == "window" && argc == 3) {
    auto panel = from_hex(argv[2]);
    if (!panel) return usage();
    text = kavio::shell::window_init_script(*panel);
  } else if (mode == "offline" && argc == 5) {
    auto title = from_hex(argv[2]);
    auto retry = from_hex(argv[4]);
    if (!title || !retry) return usage();
    text = kavio::shell::offline_page_html({*title, *retry}, std::stoi(argv[3]));
  } else {
    return usage();
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
