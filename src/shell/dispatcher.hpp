// The program's command handler: the shell's own page commands by name.
#pragma once

#include <string_view>

#include "webview/command.hpp"

namespace kavio::shell {

// Takes a page call that passed the key and permission checks. True when the
// name is one of the program's commands (the call is, or will be, answered);
// false leaves the call to the bridge, which answers "Command {cmd} not found".
bool dispatch_command(webview::CommandRequest&& request);

// Whether `name` is one of the program's command names (exact, case-sensitive).
bool is_program_command(std::string_view name);

}  // namespace kavio::shell
