// The hand-off address through which the main window opens the panel signed in.
#pragma once

#include <string>
#include <string_view>

namespace kavio::signin {

// Copies A-Z a-z 0-9 - . _ ~; every other byte becomes %XX (upper-case hex).
std::string percent_encode_unreserved(std::string_view text);

// api_base + "/api/sso/session?ticket=" + enc(ticket) + "&next=" + enc(next).
// api_base defaults to the sign-in API's origin.
std::string session_url(std::string_view ticket, std::string_view next);
std::string session_url(std::string_view api_base, std::string_view ticket, std::string_view next);

// The path (with query and fragment) of an address, as a path on the same
// origin: always begins with exactly one "/".
std::string normalize_next(std::string_view address);

}  // namespace kavio::signin
