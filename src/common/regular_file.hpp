// Opening a file in a directory that others may once have written to.
#pragma once

#include <filesystem>

namespace kavio {

// Opens an existing entry with `flags`, without following a link and without
// blocking (a FIFO at the name), close-on-exec. The entry must be a regular
// file and, when `own_only`, one of this user's own with a single link.
// Returns the descriptor, or -1 with errno: the system's, or EPERM for an
// entry that is not such a file.
int open_regular_file(const std::filesystem::path& path, int flags, bool own_only);

}  // namespace kavio
