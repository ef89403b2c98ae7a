// Texts embedded from scripts/ at build time.
#pragma once

#include <string_view>

namespace kavio::scripts {

// The desktop bridge followed by the scope guard; ends every page preamble.
extern const std::string_view DESKTOP_BRIDGE_SCRIPT;

// The offline page's HTML with the fillers {0} title, {1} error line and
// {2} the retry address written as string-literal content.
extern const std::string_view OFFLINE_PAGE_TEMPLATE;

}  // namespace kavio::scripts
