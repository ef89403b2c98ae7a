// Domain to ASCII: UTS #46 processing, non-transitional, with the joiner and
// bidi checks and without the hyphen, STD3 and DNS length rules. ICU's UTS #46
// implementation does that processing; a fast path handles plain ASCII names.
#include <unicode/uidna.h>

#include "common/url_internal.hpp"

namespace kavio::url_detail {
namespace {

bool has_punycode_label(std::string_view domain) {
  std::size_t start = 0;
  while (true) {
    const std::string_view label = domain.substr(start);
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
        label[2] == '-' && label[3] == '-') {
      return true;
    }
    const std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

bool is_ascii(std::string_view s) {
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

const UIDNA* uts46() {
  // An opened UIDNA is immutable and may be used from any thread.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

// Errors of the rules left off: CheckHyphens and VerifyDnsLength.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::expected<std::string, UrlError> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > 0x7FFFFFF) return std::unexpected(UrlError::kInvalid);
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) break;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::unexpected(UrlError::kInvalid);
}

std::expected<std::string, UrlError> domain_to_ascii(std::string domain, bool lower_ascii) {
  if (!(lower_ascii || is_ascii(domain)) || has_punycode_label(domain)) {
    auto processed = uts46_to_ascii(domain);
    if (!processed) return processed;
    domain = std::move(*processed);
  } else if (!lower_ascii) {
    // ASCII names need only lower-casing: every other ASCII code point maps
    // to itself and none of the remaining checks can fail for them.
    for (char& ch : domain) ch = ascii_lower(ch);
  }
  if (domain.empty()) return std::unexpected(UrlError::kInvalid);
  return domain;
}

}  // namespace kavio::url_detail
