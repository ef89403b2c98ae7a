// Argument extraction by key, with errors that name the argument and the command.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "webview/command.hpp"

namespace kavio::webview {

// Required string.
std::expected<std::string, std::string> arg_string(const CommandRequest& req, std::string_view key);
// The same without a copy, for large texts: valid while `req` lives.
std::expected<std::string_view, std::string> arg_string_view(const CommandRequest& req,
                                                             std::string_view key);
// Optional string: absent key or null gives none.
std::expected<std::optional<std::string>, std::string> arg_opt_string(const CommandRequest& req,
                                                                      std::string_view key);
// Optional number, any JSON number, as a 64-bit float.
std::expected<std::optional<double>, std::string> arg_opt_number(const CommandRequest& req,
                                                                 std::string_view key);
// Optional number as a 32-bit float.
std::expected<std::optional<float>, std::string> arg_opt_f32(const CommandRequest& req,
                                                             std::string_view key);
// Optional integer 0..2^64-1; negative and fractional values are refused.
std::expected<std::optional<std::uint64_t>, std::string> arg_opt_u64(const CommandRequest& req,
                                                                     std::string_view key);

}  // namespace kavio::webview
