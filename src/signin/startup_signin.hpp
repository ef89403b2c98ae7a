// The start-up sign-in: hands a shared session to the panel through a ticket.
#pragma once

#include <string>

namespace kavio::signin {

// Returns the start address of window "main": the server's hand-off address, or
// a copy of the panel address. Never fails; writes one sign-in log line.
std::string startup_signin(const std::string& panel_address);

}  // namespace kavio::signin
