// Which proxy the sign-in requests take: the desktop's GNOME settings when
// they name one, else the proxy environment in the spellings curl reads,
// through a real CONNECT proxy. Every case runs in a process of its own,
// since GLib picks its proxy resolver once per process.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "proxy_choice.hpp"
#include "shared-signin/net.hpp"
#include "signin-lib/fresh_process.hpp"
#include "support/signin_test_server.hpp"

namespace {

using namespace kavio::signin;
namespace fs = std::filesystem;

TEST(NoProxyList, MatchesAsCurlDoes) {
  const struct {
    const char* list;
    const char* host;
    bool excluded;
  } cases[] = {
      {"*", "panel.example", true},
      {"example.com", "example.com", true},
      {"example.com", "api.example.com", true},
      {".example.com", "api.example.com", true},
      {"*.example.com", "example.com", true},
      {"example.com", "badexample.com", false},
      {"EXAMPLE.com", "Api.Example.COM.", true},
      {"other, example.com", "example.com", true},
      {"other example.com", "example.com", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"10.0.0.0/8", "127.0.0.1", false},
      {"::1", "[::1]", true},
      {"", "example.com", false},
      {" , ,", "example.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_excludes(c.list, c.host), c.excluded) << c.list << " / " << c.host;
  }
}

TEST(EnvironmentProxy, SpellingsOrderAndExclusion) {
  using Env = std::map<std::string, std::string>;
  const struct {
    Env env;
    std::optional<std::string> proxy;
  } cases[] = {
      {{}, std::nullopt},
      {{{"http_proxy", "http://p:1"}, {"HTTP_PROXY", "http://p:1"}}, std::nullopt},
      {{{"https_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:1"}}, "http://a:1"},
      {{{"HTTPS_PROXY", "http://b:1"}, {"all_proxy", "http://c:1"}}, "http://b:1"},
      {{{"https_proxy", ""}, {"ALL_PROXY", "socks5h://d:1"}}, "socks5://d:1"},
      {{{"all_proxy", "e:3128"}}, "http://e:3128"},
      {{{"https_proxy", "http://a:1"}, {"no_proxy", "panel.example"}}, "direct://"},
      {{{"https_proxy", "http://a:1"}, {"NO_PROXY", "*"}}, "direct://"},
      // The lower-case list, when set, is the one read.
      {{{"https_proxy", "http://a:1"}, {"no_proxy", "other"}, {"NO_PROXY", "*"}}, "http://a:1"},
  };
  for (const auto& c : cases) {
    // Stands in for getenv, so these cases leave the real environment alone. Null means unset and
    // "" means set but empty, a difference the table depends on. The pointer refers into c.env,
    // which outlives the call.
    auto lookup = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(environment_proxy("panel.example", lookup), c.proxy)
        << ::testing::PrintToString(c.env);
  }
}

// Cleared before each routed case, so that proxy settings of the machine running the tests cannot
// decide the outcome. A spelling that environment_proxy starts to read belongs here too.
const char* const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                       "no_proxy",    "NO_PROXY",    "http_proxy", "HTTP_PROXY"};

struct ProxyCase {
  // Serves as the GoogleTest case name and as part of the directory name, so it must be unique and
  // hold only ASCII letters, digits and underscores.
  const char* name;
  const char* desktop;                     // XDG_CURRENT_DESKTOP, or null
  const char* gnome_mode;                  // GNOME's proxy mode, or null: the settings untouched
  bool gnome_names_our_proxy;              // GNOME's https proxy is the test proxy
  std::map<std::string, std::string> env;  // "PROXY" stands for the test proxy's address
  bool through_proxy;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures in place of a
// dump of the struct.
void PrintTo(const ProxyCase& c, std::ostream* out) {
  *out << c.name;
}

class ProxyChoice : public ::testing::TestWithParam<ProxyCase> {};

fs::path case_dir(const std::string& name) {
  return fs::temp_directory_path() / ("kavio-proxy-" + std::to_string(::getppid()) + "-" + name);
}

TEST_P(ProxyChoice, Route) {
  const ProxyCase& c = GetParam();
  const fs::path dir = case_dir(c.name);
  kavio::test::EnvChanges changes;
  // nullopt removes the variable from the new process, which differs from setting it to an empty
  // string.
  for (const char* name : kProxyVariables) changes.emplace_back(name, std::nullopt);
  changes.emplace_back("XDG_CURRENT_DESKTOP",
                       c.desktop ? std::optional<std::string>(c.desktop) : std::nullopt);
  // The keyfile backend keeps GSettings in a file under XDG_CONFIG_HOME, so the writes below do
  // not reach the settings of the user running the test.
  changes.emplace_back("GSETTINGS_BACKEND", "keyfile");
  changes.emplace_back("XDG_CONFIG_HOME", (dir / "config").string());
  // No session bus: GNOME's automatic mode has no PAC helper to ask.
  changes.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavio-test-bus");
  changes.emplace_back("DISPLAY", std::nullopt);
  // The rest of the body runs only in the fresh process, where the changes above are in place
  // before GLib first looks at them. The other process cleans up and returns.
  if (!kavio::test::in_fresh_process(changes)) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    return;
  }

  // The CA has to exist first, as the server is started from its directory.
  kavio::test::make_test_ca(dir / "ca");
  kavio::test::SigninTestServer server(dir / "ca", dir / "server");
  kavio::test::ConnectProxy proxy(dir / "proxy");
  // The proxy's address is known only once it is running, so its variables are set here and not in
  // the changes above, still ahead of the first request.
  for (const auto& [name, value] : c.env) {
    ::setenv(name.c_str(), value == "PROXY" ? proxy.address().c_str() : value.c_str(), 1);
  }
  if (c.gnome_mode) {
    GSettings* settings = g_settings_new("org.gnome.system.proxy");
    g_settings_set_string(settings, "mode", c.gnome_mode);
    const gchar* none[] = {nullptr};
    g_settings_set_strv(settings, "ignore-hosts", none);
    if (c.gnome_names_our_proxy) {
      GSettings* https = g_settings_get_child(settings, "https");
      g_settings_set_string(https, "host", "127.0.0.1");
      const std::string address = proxy.address();
      // Takes the port after the last colon, so a colon in a scheme does no harm: an address
      // ending in ":40123" gives 40123.
      g_settings_set_int(https, "port", std::stoi(address.substr(address.rfind(':') + 1)));
      g_object_unref(https);
    }
    // Blocks until the pending writes are done, so the request below sees them.
    g_settings_sync();
    g_object_unref(settings);
  }

  auto r = refresh_session(signin_test_client(server.origin(), server.ca_file()), "t");
  ASSERT_TRUE(r);
  // The request must arrive on either route; an empty proxy log alone would not tell a direct
  // connection from a lost request.
  EXPECT_EQ(server.requests().size(), 1u);
  // A CONNECT names the final destination, so the proxy's log holds the sign-in server's host and
  // port, not its own.
  const std::vector<std::string> via = {"127.0.0.1:" + std::to_string(server.port())};
  EXPECT_EQ(proxy.targets(), c.through_proxy ? via : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyChoice,
    ::testing::Values(
        ProxyCase{"https_proxy", nullptr, nullptr, false, {{"https_proxy", "PROXY"}}, true},
        ProxyCase{"HTTPS_PROXY", nullptr, nullptr, false, {{"HTTPS_PROXY", "PROXY"}}, true},
        ProxyCase{"all_proxy", nullptr, nullptr, false, {{"all_proxy", "PROXY"}}, true},
        ProxyCase{"ALL_PROXY", nullptr, nullptr, false, {{"ALL_PROXY", "PROXY"}}, true},
        ProxyCase{"no_proxy",
                  nullptr,
                  nullptr,
                  false,
                  {{"https_proxy", "PROXY"}, {"no_proxy", "127.0.0.1"}},
                  false},
        ProxyCase{"NO_PROXY",
                  nullptr,
                  nullptr,
                  false,
                  {{"ALL_PROXY", "PROXY"}, {"NO_PROXY", "localhost,127.0.0.0/8"}},
                  false},
        ProxyCase{"nothing_set", nullptr, nullptr, false, {}, false},
        // Under GNOME: its manual proxy wins; "none" and an automatic mode
        // that cannot answer leave the choice to the environment.
        ProxyCase{"gnome_manual", "GNOME", "manual", true, {}, true},
        ProxyCase{"gnome_manual_over_no_proxy", "GNOME", "manual", true, {{"no_proxy", "*"}}, true},
        ProxyCase{"gnome_none_then_https_proxy",
                  "GNOME",
                  "none",
                  false,
                  {{"https_proxy", "PROXY"}},
                  true},
        ProxyCase{
            "gnome_none_then_ALL_PROXY", "GNOME", "none", false, {{"ALL_PROXY", "PROXY"}}, true},
        ProxyCase{"gnome_none_and_nothing_set", "GNOME", "none", false, {}, false},
        ProxyCase{"gnome_auto_without_pac_helper",
                  "GNOME",
                  "auto",
                  false,
                  {{"https_proxy", "PROXY"}},
                  true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
