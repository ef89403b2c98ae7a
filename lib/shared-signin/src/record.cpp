/*
 * Converts sign-in records to and from JSON and holds the rules for their user id and token. New
 * values and stored text pass the same checks before a record is built, which is what lets the
 * writer skip escaping. The reader makes one forward pass over the text with a shared index: on
 * success each step leaves the index just past what it read, and a failed step abandons the whole
 * read. It accepts an object or a positional array, while the writer produces the object form.
 */
#include "shared-signin/record.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "shared-signin/directory.hpp"
#include "shared-signin/text.hpp"

namespace kavio::signin {

namespace {

// Tests ASCII ranges directly, so the locale has no influence. The unsigned parameter keeps bytes
// from 0x80 up out of the ranges.
bool is_alnum(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

// to_json depends on this set: adding a quote, a backslash or a control character would make its
// unescaped output invalid.
bool is_token_char(unsigned char b) {
  return is_alnum(b) || b == '+' || b == '-' || b == '.' || b == '/' || b == '=' || b == '_' ||
         b == '~';
}

// Emptiness is tested here because user_id_chars_valid accepts an empty text.
bool user_id_ok(std::string_view id) {
  return !id.empty() && id.size() <= kUserIdMaxBytes && user_id_chars_valid(id);
}

bool refresh_token_ok(std::string_view token) {
  return token.size() >= kRefreshTokenMinBytes && token.size() <= kRefreshTokenMaxBytes &&
         !token_has_bad_char(token);
}

// A strict JSON reader over the record's text (RFC 8259 grammar). It reads
// the four fields with their exact types and steps over everything else
// without building values, so no input can make it recurse.
class RecordReader {
 public:
  // Keeps a view, not a copy, so the text must outlive the reader.
  explicit RecordReader(std::string_view s) : s_(s) {}

  // The defaults matter for absent fields: updated_at is optional in both forms and then stays 0.
  struct Fields {
    std::int64_t v = -1;
    std::string user_id;
    std::string refresh_token;
    std::int64_t updated_at = 0;
  };

  std::optional<Fields> read() {
    Fields f;
    skip_ws();
    bool ok = false;
    if (peek() == '{') {
      ok = read_object(f);
    } else if (peek() == '[') {
      ok = read_array(f);
    }
    if (!ok) return std::nullopt;
    skip_ws();
    // Only white space may follow the closing bracket; a second value or stray text rejects the
    // record.
    if (i_ != s_.size()) return std::nullopt;
    return f;
  }

 private:
  struct Number {
    bool integer = false;   // no fraction and no exponent
    bool in_range = false;  // the integer fits a signed 64-bit value
    std::int64_t value = 0;
  };

  // The order is part of the format: the first four values are the positions in the array form and
  // the indexes into `seen`, so kOther has to stay last.
  enum Field { kV, kUserId, kRefreshToken, kUpdatedAt, kOther };

  // Returns NUL at the end of the text. No JSON token starts with it, so callers can compare
  // without a bounds check.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool at_end() const { return i_ >= s_.size(); }

  void skip_ws() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }

  bool expect(char c) {
    if (at_end() || s_[i_] != c) return false;
    ++i_;
    return true;
  }

  bool read_object(Fields& f) {
    ++i_;  // '{'
    std::array<bool, 4> seen{};
    skip_ws();
    if (peek() == '}') return false;  // the three required fields are missing
    for (;;) {
      skip_ws();
      std::string key;
      if (!read_string(&key)) return false;
      skip_ws();
      if (!expect(':')) return false;
      skip_ws();
      const Field field = key == "v"               ? kV
                          : key == "user_id"       ? kUserId
                          : key == "refresh_token" ? kRefreshToken
                          : key == "updated_at"    ? kUpdatedAt
                                                   : kOther;
      if (field == kOther) {
        if (!skip_value()) return false;
      } else {
        // A repeated known key fails instead of letting the last one win; repeated unknown keys
        // are stepped over.
        if (seen[field]) return false;
        seen[field] = true;
        if (!read_field(field, f)) return false;
      }
      skip_ws();
      // A comma must be followed by another key: in {"v":1,} the next read_string meets "}" and
      // fails.
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == '}') {
        ++i_;
        break;
      }
      return false;
    }
    return seen[kV] && seen[kUserId] && seen[kRefreshToken];
  }

  bool read_array(Fields& f) {
    ++i_;  // '['
    skip_ws();
    if (peek() == ']') return false;
    int count = 0;
    for (;;) {
      // Tested before the cast below, so `count` stays within 0 to 3 there and cannot reach
      // kOther.
      if (count == 4) return false;  // a fifth element
      skip_ws();
      if (!read_field(static_cast<Field>(count), f)) return false;
      ++count;
      skip_ws();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == ']') {
        ++i_;
        break;
      }
      return false;
    }
    return count == 3 || count == 4;
  }

  bool read_field(Field field, Fields& f) {
    switch (field) {
      case kV: {
        Number n;
        // 1.0 and 1e0 are refused as well, since a fraction or an exponent clears `integer`. The
        // range here is wider than what from_json accepts, which is 1 alone.
        if (!read_number(n) || !n.integer || !n.in_range || n.value < 0 || n.value > 255) {
          return false;
        }
        f.v = n.value;
        return true;
      }
      case kUserId:
        return peek() == '"' && read_string(&f.user_id);
      case kRefreshToken:
        return peek() == '"' && read_string(&f.refresh_token);
      case kUpdatedAt: {
        Number n;
        if (!read_number(n) || !n.integer || !n.in_range) return false;
        f.updated_at = n.value;
        return true;
      }
      case kOther:
        break;
    }
    return false;
  }

  // Expects a code point that is no surrogate and at most 0x10FFFF, which read_string ensures. For
  // example, 0x20AC becomes E2 82 AC.
  static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  bool read_hex4(char32_t& out) {
    // The index does not pass the end of the text, so this subtraction cannot wrap.
    if (s_.size() - i_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // A string with its escapes decoded into *out (when not null). Raw control
  // characters, bad escapes, lone surrogates and malformed UTF-8 fail.
  bool read_string(std::string* out) {
    if (!expect('"')) return false;
    for (;;) {
      if (at_end()) return false;
      const auto b = static_cast<unsigned char>(s_[i_]);
      if (b == '"') {
        ++i_;
        return true;
      }
      if (b < 0x20) return false;
      if (b == '\\') {
        ++i_;
        if (at_end()) return false;
        const char e = s_[i_++];
        char32_t c;
        switch (e) {
          case '"':
            c = '"';
            break;
          case '\\':
            c = '\\';
            break;
          case '/':
            c = '/';
            break;
          case 'b':
            c = '\b';
            break;
          case 'f':
            c = '\f';
            break;
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case 't':
            c = '\t';
            break;
          case 'u': {
            if (!read_hex4(c)) return false;
            if (c >= 0xDC00 && c <= 0xDFFF) return false;
            if (c >= 0xD800 && c <= 0xDBFF) {
              char32_t low;
              if (!expect('\\') || !expect('u') || !read_hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return false;
              c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
            break;
          }
          default:
            return false;
        }
        if (out) append_utf8(*out, c);
        continue;
      }
      if (b < 0x80) {
        if (out) *out += static_cast<char>(b);
        ++i_;
        continue;
      }
      const std::size_t start = i_;
      // Moves the index past the whole code point; the original bytes are then copied unchanged.
      if (!text::decode_utf8(s_, i_)) return false;
      if (out) out->append(s_.substr(start, i_ - start));
    }
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool read_number(Number& n) {
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++i_;
    }
    if (!is_digit(peek())) return false;
    // Magnitude, with overflow noted; the limit is 2^63 for negatives.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63
                 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    bool overflow = false;
    auto add_digit = [&](char c) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, so the magnitude cannot wrap. With the positive limit
      // 9223372036854775807 and 922337203685477580 read so far, a next digit 7 fits, but for 8 the
      // quotient is 922337203685477579 and overflow is noted.
      if (overflow || magnitude > (limit - d) / 10) {
        overflow = true;
      } else {
        magnitude = magnitude * 10 + d;
      }
    };
    // Nothing more is read after a leading zero, so 01 leaves the "1" where the caller expects a
    // comma or a bracket, and fails there.
    if (peek() == '0') {
      ++i_;
    } else {
      while (is_digit(peek())) add_digit(s_[i_++]);
    }
    bool integer = true;
    if (peek() == '.') {
      integer = false;
      ++i_;
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++i_;
    }
    n.integer = integer;
    // A fraction, an exponent or an overflow is still valid JSON, so the method returns true:
    // skip_value accepts such a number and read_field refuses it.
    n.in_range = integer && !overflow;
    if (n.in_range) {
      // Negates in unsigned arithmetic, because a magnitude of 2^63 has no positive signed
      // counterpart.
      n.value = negative ? static_cast<std::int64_t>(0 - magnitude)
                         : static_cast<std::int64_t>(magnitude);
    }
    return true;
  }

  bool read_literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Any one JSON value, stepped over with an explicit stack.
  bool skip_value() {
    // The closing bracket of each open container, innermost last. Deep nesting grows this vector
    // and not the call stack.
    std::vector<char> closers;
    for (;;) {
      // A value is expected here.
      skip_ws();
      const char c = peek();
      bool scalar_done = true;
      if (c == '{' || c == '[') {
        ++i_;
        skip_ws();
        const char closer = c == '{' ? '}' : ']';
        if (peek() == closer) {
          ++i_;
        } else {
          closers.push_back(closer);
          // The first key and its colon are consumed here, so the top of the loop finds a value in
          // objects and arrays alike.
          if (closer == '}' && !read_key()) return false;
          scalar_done = false;
        }
      } else if (c == '"') {
        if (!read_string(nullptr)) return false;
      } else if (c == '-' || is_digit(c)) {
        Number n;
        if (!read_number(n)) return false;
      } else if (c == 't') {
        if (!read_literal("true")) return false;
      } else if (c == 'f') {
        if (!read_literal("false")) return false;
      } else if (c == 'n') {
        if (!read_literal("null")) return false;
      } else {
        return false;
      }
      if (!scalar_done) continue;
      // After a complete value: close containers or move to the next member.
      for (;;) {
        // The outermost value is complete. For {"a":[1,2]}, the "]" and then the "}" are popped
        // after the 2; whatever follows is left to read_object.
        if (closers.empty()) return true;
        skip_ws();
        if (peek() == ',') {
          ++i_;
          if (closers.back() == '}' && !read_key()) return false;
          break;
        }
        if (peek() == closers.back()) {
          ++i_;
          closers.pop_back();
          continue;
        }
        return false;
      }
    }
  }

  bool read_key() {
    skip_ws();
    if (!read_string(nullptr)) return false;
    skip_ws();
    return expect(':');
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// False for an empty text; the minimum length in refresh_token_ok is a separate test.
bool token_has_bad_char(std::string_view text) {
  for (const char c : text) {
    if (!is_token_char(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

bool user_id_chars_valid(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (!(is_alnum(b) || b == '_' || b == '-')) return false;
  }
  return true;
}

std::optional<SharedRecord> SharedRecord::create(std::string_view user_id,
                                                 std::string_view refresh_token) {
  if (!user_id_ok(user_id) || !refresh_token_ok(refresh_token)) return std::nullopt;
  SharedRecord r;
  r.v = 1;
  r.user_id = std::string(user_id);
  r.refresh_token = std::string(refresh_token);
  r.updated_at = now_unix_ms();
  return r;
}

std::string SharedRecord::to_json() const {
  // The rules leave no character that needs escaping, "/" included.
  std::string out;
  out.reserve(64 + user_id.size() + refresh_token.size());
  out += R"({"v":)";
  out += std::to_string(v);
  out += R"(,"user_id":")";
  out += user_id;
  out += R"(","refresh_token":")";
  out += refresh_token;
  out += R"(","updated_at":)";
  out += std::to_string(updated_at);
  out += '}';
  return out;
}

// Grammar errors, a wrong version and values outside the rules all give the same empty result, so
// the caller cannot tell them apart.
std::optional<SharedRecord> SharedRecord::from_json(std::string_view text) {
  auto fields = RecordReader(text).read();
  if (!fields || fields->v != 1) return std::nullopt;
  // Must run before the strings are moved out of `fields` below.
  if (!user_id_ok(fields->user_id) || !refresh_token_ok(fields->refresh_token)) {
    return std::nullopt;
  }
  SharedRecord r;
  r.v = 1;
  r.user_id = std::move(fields->user_id);
  r.refresh_token = std::move(fields->refresh_token);
  r.updated_at = fields->updated_at;
  return r;
}

}  // namespace kavio::signin
