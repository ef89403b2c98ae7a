/*
 * Pins down the exact text of the scripts injected into the main window and into other windows.
 * Each begins with assignments of quoted values to window properties and ends with the desktop
 * bridge script, so the bridge can read those values when it runs. The last test looks inside the
 * bridge itself, for its build settings and the order of its two parts.
 */
#include "shell/init_script.hpp"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "common/build_config.hpp"
#include "scripts/page_scripts.hpp"

namespace {

using kavio::scripts::DESKTOP_BRIDGE_SCRIPT;
using kavio::shell::main_init_script;
using kavio::shell::window_init_script;

const std::string kPanel = "https://panel.kavio.ir/app/authenticator?standalone=1&sv=1.1.1.20";

TEST(MainInitScript, PublishesPanelAddressAndBootLanguageThenTheBridge) {
  EXPECT_EQ(main_init_script(kPanel, "fa"), "window.__KV_PANEL_URL=\"" + kPanel +
                                                "\";\nwindow.__KV_BOOT_LANG=\"fa\";\n" +
                                                std::string(DESKTOP_BRIDGE_SCRIPT));
  // An empty language is still published, as an empty string.
  EXPECT_EQ(main_init_script(kPanel, ""), "window.__KV_PANEL_URL=\"" + kPanel +
                                              "\";\nwindow.__KV_BOOT_LANG=\"\";\n" +
                                              std::string(DESKTOP_BRIDGE_SCRIPT));
}

// The values contain "{1}" and "{2}" themselves. Filling placeholders one after another would put
// the language into the address, so inserted text must not be scanned again.
TEST(MainInitScript, QuotesTheFillersAndLeavesPlaceholderTextInThemAlone) {
  EXPECT_EQ(main_init_script("https://panel.kavio.ir/a\"b\\{1}\n", "{2}"),
            "window.__KV_PANEL_URL=\"https://panel.kavio.ir/a\\\"b\\\\{1}\\n\";\n"
            "window.__KV_BOOT_LANG=\"{2}\";\n" +
                std::string(DESKTOP_BRIDGE_SCRIPT));
}

// Other windows get no boot language line.
TEST(WindowInitScript, PublishesOnlyThePanelAddress) {
  EXPECT_EQ(window_init_script(kPanel),
            "window.__KV_PANEL_URL=\"" + kPanel + "\";\n" + std::string(DESKTOP_BRIDGE_SCRIPT));
}

TEST(DesktopBridgeScript, CarriesTheMakerDomainAndNoUnfilledSetting) {
  const std::string script(DESKTOP_BRIDGE_SCRIPT);
  std::string domain(kavio::build::kMakerDomain);
  // The script holds the domain in lower case. The cast matters because tolower is undefined for
  // negative char values.
  for (auto& ch : domain) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(script.find("var MAKER_DOMAIN = \"" + domain + "\";"), std::string::npos);
  // This marker would remain if a build setting had not been substituted.
  EXPECT_EQ(script.find("@KAVIO_"), std::string::npos);
  // The bridge comes before the guard.
  auto bridge = script.find("__KAVIO_DESKTOP_BRIDGE_INSTALLED__");
  auto guard = script.find("__KV_SCOPE_GUARD__");
  ASSERT_NE(bridge, std::string::npos);
  ASSERT_NE(guard, std::string::npos);
  EXPECT_LT(bridge, guard);
}

}  // namespace
