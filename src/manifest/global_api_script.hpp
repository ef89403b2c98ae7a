// The page-API script (page-api.js), as the manifest lists it.
#pragma once

#include <string_view>

namespace kavio::manifest {

// Carries the placeholder "__KAVIO_INVOKE_KEY__", which the layer replaces with
// the per-run invoke key before it puts the script into a page.
extern const std::string_view GLOBAL_API_SCRIPT;

}  // namespace kavio::manifest
