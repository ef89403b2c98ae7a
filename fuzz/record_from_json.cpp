// Fuzz target: the shared record reader. Whatever it accepts must satisfy the
// record's rules and survive a round trip through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared-signin/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kavio::signin::SharedRecord;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = SharedRecord::from_json(text);
  if (!record) return 0;
  if (record->v != 1 || record->user_id.empty() || record->user_id.size() > 64 ||
      !kavio::signin::user_id_chars_valid(record->user_id) || record->refresh_token.size() < 16 ||
      record->refresh_token.size() > 4096 ||
      kavio::signin::token_has_bad_char(record->refresh_token)) {
    std::abort();
  }
  const auto again = SharedRecord::from_json(record->to_json());
  if (!again || again->user_id != record->user_id ||
      again->refresh_token != record->refresh_token || again->updated_at != record->updated_at) {
    std::abort();
  }
  return 0;
}
