/*
 * Copies a text while swapping numbered placeholders for fillers, looking at most two characters
 * ahead.
 */
#include "shell/text_template.hpp"

#include <cstddef>

namespace kavio::shell {

std::string fill_template(std::string_view text, std::initializer_list<std::string_view> fillers) {
  std::size_t filled_size = text.size();
  for (auto f : fillers) filled_size += f.size();
  std::string out;
  out.reserve(filled_size);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}' && text[i + 1] >= '0' &&
        text[i + 1] <= '9') {
      auto n = static_cast<std::size_t>(text[i + 1] - '0');
      // With two fillers, {1} is replaced but {2} falls through: its brace is copied and the scan
      // resumes at the digit.
      if (n < fillers.size()) {
        out += *(fillers.begin() + n);
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace kavio::shell
