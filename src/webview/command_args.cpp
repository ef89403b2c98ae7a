// Taking a call's arguments by name.
#include "webview/command_args.hpp"

#include <cmath>
#include <limits>

namespace kavio::webview {

namespace {

template <class T>
using Taken = std::expected<T, std::string>;

std::string invalid(const CommandRequest& req, std::string_view key, std::string_view why) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(req.name).append("`: ").append(why);
  return text;
}

// The article is part of each name, since the texts put it straight after "got" or "are", as in
// "got a number"; all three number types share one name.
const char* json_kind(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "a number";
    default:
      return "an unknown value";
  }
}

// The value under `key`: null when absent (or null); an error for raw bytes or
// a payload that is not an object.
Taken<const nlohmann::json*> lookup(const CommandRequest& req, std::string_view key) {
  // Static, because callers get a pointer to it that must outlive this call.
  static const nlohmann::json kNull;
  const auto* json = std::get_if<nlohmann::json>(&req.payload);
  if (json == nullptr)
    return std::unexpected(invalid(req, key, "the payload is raw bytes, not named arguments"));
  // A call sent with a null payload counts as one with no arguments: optional ones come out as
  // none, a required one as missing.
  if (json->is_null()) return &kNull;
  if (!json->is_object())
    return std::unexpected(invalid(
        req, key, std::string("the arguments are ") + json_kind(*json) + ", not an object"));
  // A found value is pointed to inside the payload, not copied, so the pointer holds only while
  // the request does.
  auto it = json->find(key);
  return it == json->end() ? &kNull : &*it;
}

std::string wrong_type(const CommandRequest& req, std::string_view key, std::string_view expected,
                       const nlohmann::json& got) {
  return invalid(req, key,
                 std::string("expected ").append(expected).append(", got ") + json_kind(got));
}

}  // namespace

Taken<std::string> arg_string(const CommandRequest& req, std::string_view key) {
  auto text = arg_string_view(req, key);
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

Taken<std::string_view> arg_string_view(const CommandRequest& req, std::string_view key) {
  auto v = lookup(req, key);
  if (!v) return std::unexpected(v.error());
  const nlohmann::json& j = **v;
  if (j.is_null()) {
    std::string text = "command ";
    text.append(req.name).append(" missing required key ").append(key);
    return std::unexpected(std::move(text));
  }
  if (!j.is_string()) return std::unexpected(wrong_type(req, key, "a string", j));
  // get_ref refers to the string inside the payload, so the view stays valid with the request; get
  // by value would leave it pointing into a dead temporary.
  return j.get_ref<const std::string&>();
}

Taken<std::optional<std::string>> arg_opt_string(const CommandRequest& req, std::string_view key) {
  auto v = lookup(req, key);
  if (!v) return std::unexpected(v.error());
  const nlohmann::json& j = **v;
  if (j.is_null()) return std::nullopt;
  if (!j.is_string()) return std::unexpected(wrong_type(req, key, "a string", j));
  return j.get_ref<const std::string&>();
}

Taken<std::optional<double>> arg_opt_number(const CommandRequest& req, std::string_view key) {
  auto v = lookup(req, key);
  if (!v) return std::unexpected(v.error());
  const nlohmann::json& j = **v;
  if (j.is_null()) return std::nullopt;
  if (!j.is_number()) return std::unexpected(wrong_type(req, key, "a number", j));
  // An integer above 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
  return j.get<double>();
}

Taken<std::optional<float>> arg_opt_f32(const CommandRequest& req, std::string_view key) {
  auto v = arg_opt_number(req, key);
  if (!v) return std::unexpected(v.error());
  // The result holds an optional: the test above was for a failure, this one is for an absent or
  // null argument.
  if (!*v) return std::nullopt;
  // Rounded to the nearest float; from halfway past the largest float on, that
  // is an infinity. Values beyond the float range never reach the cast.
  constexpr float kMax = std::numeric_limits<float>::max();
  // 2^128 - 2^103, midway between the largest float, 2^128 - 2^104, and 2^128. A tie rounds away
  // from the largest float, hence >= below.
  constexpr double kHalfway = 0x1.ffffffp127;
  const double d = **v;
  if (std::fabs(d) >= kHalfway) return std::copysign(std::numeric_limits<float>::infinity(), d);
  // 3.4028235e38, for example, lies just above kMax but below kHalfway, so it becomes kMax.
  if (std::fabs(d) > kMax) return d > 0 ? kMax : -kMax;
  return static_cast<float>(d);
}

Taken<std::optional<std::uint64_t>> arg_opt_u64(const CommandRequest& req, std::string_view key) {
  auto v = lookup(req, key);
  if (!v) return std::unexpected(v.error());
  const nlohmann::json& j = **v;
  if (j.is_null()) return std::nullopt;
  constexpr std::string_view kExpected = "an integer from 0 to 18446744073709551615";
  // Unsigned goes first, because is_number_integer is true for it too, and reading 2^63 or more as
  // int64 would turn it negative.
  if (j.is_number_unsigned()) return j.get<std::uint64_t>();
  if (j.is_number_integer()) {
    std::int64_t i = j.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return std::unexpected(invalid(
        req, key,
        std::string("expected ").append(kExpected) + ", got the negative number " + j.dump()));
  }
  // 1e3 gives 1000 and -0.0 gives 0, while 1.5 fails the trunc test. The parser turns the literal
  // 18446744073709551616 into the float 2^64, which the upper bound refuses; casting it would be
  // undefined.
  if (j.is_number_float()) {
    double d = j.get<double>();
    // 2^64 is exactly representable; everything below it that is whole fits.
    if (d >= 0 && d < 18446744073709551616.0 && std::trunc(d) == d)
      return static_cast<std::uint64_t>(d);
    return std::unexpected(
        invalid(req, key, std::string("expected ").append(kExpected) + ", got " + j.dump()));
  }
  return std::unexpected(wrong_type(req, key, kExpected, j));
}

}  // namespace kavio::webview
