// For any input that parses, the serialised URL parses again to the same text,
// both as an absolute address and relative to the panel address.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/url.hpp"

namespace {

void check_round_trip(const kavio::Url& url, std::string_view input) {
  const std::string href = url.href();
  const auto again = kavio::parse_url(href);
  if (!again || again->href() != href) {
    std::fprintf(stderr, "round trip failed\n input: %.*s\n href:  %s\n again: %s\n",
                 static_cast<int>(input.size()), input.data(), href.c_str(),
                 again ? again->href().c_str() : "(failure)");
    std::abort();
  }
  (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto base =
      kavio::parse_url("https://panel.kavio.ir/app/authenticator?standalone=1&sv=1.1.1.20");
  static const auto file_base = kavio::parse_url("file:///C:/dir/file");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = kavio::parse_url(input)) check_round_trip(*url, input);
  if (auto url = kavio::parse_url(input, &*base)) check_round_trip(*url, input);
  if (auto url = kavio::parse_url(input, &*file_base)) check_round_trip(*url, input);
  return 0;
}
