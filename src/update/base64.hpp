// The base64 reader of the update chunks.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kavio::update {

// Decodes standard base64 text. Tab, line feed, carriage return and blank are
// skipped anywhere; the first "=" ends the text (whatever follows is ignored);
// any other byte outside the alphabet fails with "bad base64". Bits left over at
// the end are dropped, and padding is neither required nor checked.
std::expected<std::string, std::string> decode_base64_chunk(std::string_view text);

}  // namespace kavio::update
