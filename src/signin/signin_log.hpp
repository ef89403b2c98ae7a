// The sign-in log line: the only diagnostic output of the shared sign-in.
#pragma once

#include <string>
#include <string_view>

namespace kavio::signin {

// "[kavio-signin] " + text + "\n".
std::string signin_log_line(std::string_view text);

// Writes the line to standard error in one write; a failure is not reported.
void signin_log(std::string_view text);

}  // namespace kavio::signin
