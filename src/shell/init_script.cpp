#include "shell/init_script.hpp"

#include "scripts/page_scripts.hpp"
#include "shell/quoted_literal.hpp"
#include "shell/text_template.hpp"

namespace kavio::shell {

std::string main_init_script(std::string_view panel_address, std::string_view boot_language) {
  return fill_template(MAIN_INIT_SCRIPT_TEMPLATE,
                       {quoted_literal(panel_address), quoted_literal(boot_language),
                        scripts::DESKTOP_BRIDGE_SCRIPT});
}

std::string window_init_script(std::string_view panel_address) {
  return fill_template(WINDOW_INIT_SCRIPT_TEMPLATE,
                       {quoted_literal(panel_address), scripts::DESKTOP_BRIDGE_SCRIPT});
}

}  // namespace kavio::shell
