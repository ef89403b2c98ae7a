#include "common/url.hpp"

namespace kavio {

std::string Url::href() const { return {}; }
std::string Url::origin() const { return "null"; }
bool Url::special() const { return false; }

std::expected<Url, UrlError> parse_url(std::string_view, const Url*) {
  return std::unexpected(UrlError::kInvalid);
}

}  // namespace kavio
