// The sign-in record that the family's desktop apps share, and its JSON form.
//
// Every record in existence has passed the rules: it is built by
// SharedRecord::create or read by SharedRecord::from_json, never assembled by
// hand. The JSON form is a format shared with the other apps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavio::signin {

struct SharedRecord {
  std::uint8_t v;             // format version, always 1
  std::string user_id;        // 1..64 bytes of A-Z a-z 0-9 _ -
  std::string refresh_token;  // 16..4096 token characters
  std::int64_t updated_at;    // Unix ms when built; informational only

  // Tests the user id's length and characters, then the token's length and
  // characters; stamps updated_at with now_unix_ms().
  static std::optional<SharedRecord> create(std::string_view user_id,
                                            std::string_view refresh_token);

  // {"v":1,"user_id":"…","refresh_token":"…","updated_at":N}, compact.
  std::string to_json() const;

  // Object (any key order, unknown keys skipped, known keys at most once,
  // updated_at optional) or array of 3 or 4 fields; white space around the
  // value only. Absent for anything else, without a reason.
  static std::optional<SharedRecord> from_json(std::string_view text);

 private:
  SharedRecord() = default;
};

inline constexpr std::size_t kUserIdMaxBytes = 64;
inline constexpr std::size_t kRefreshTokenMinBytes = 16;
inline constexpr std::size_t kRefreshTokenMaxBytes = 4096;

// True when some byte is not one of A-Z a-z 0-9 + - . / = _ ~ (false for "").
bool token_has_bad_char(std::string_view text);

// True when every byte is one of A-Z a-z 0-9 _ - (true for "").
bool user_id_chars_valid(std::string_view text);

}  // namespace kavio::signin
