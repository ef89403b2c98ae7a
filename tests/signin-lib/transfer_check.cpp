// The sign-in client's transfer against the local HTTPS sign-in server: the
// desktop proxy lookup counts against the request's limits, and redirects are
// followed the client's way.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "shared-signin/net.hpp"
#include "support/signin_test_server.hpp"

namespace {

using namespace kavio::signin;
using namespace std::chrono;
namespace fs = std::filesystem;

// How long every lookup of the desktop proxy resolver below takes.
std::atomic<int> g_lookup_ms{0};

gchar** direct_only() {
  gchar** proxies = g_new0(gchar*, 2);
  proxies[0] = g_strdup("direct://");
  return proxies;
}

// A desktop proxy resolver as slow as a PAC configuration on a slow network:
// each lookup answers a direct connection after g_lookup_ms, or at once with
// an error when it is cancelled (as GLib's resolvers do).
struct SlowResolver {
  GObject parent;
};
struct SlowResolverClass {
  GObjectClass parent_class;
};

void slow_resolver_iface_init(GProxyResolverInterface* iface);
G_DEFINE_TYPE_WITH_CODE(SlowResolver, slow_resolver, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_PROXY_RESOLVER, slow_resolver_iface_init))

void slow_resolver_init(SlowResolver*) {}
void slow_resolver_class_init(SlowResolverClass*) {}

void slow_resolver_iface_init(GProxyResolverInterface* iface) {
  iface->is_supported = [](GProxyResolver*) -> gboolean { return TRUE; };
  iface->lookup = [](GProxyResolver*, const gchar*, GCancellable*, GError**) -> gchar** {
    g_usleep(static_cast<gulong>(g_lookup_ms.load()) * 1000);
    return direct_only();
  };
  iface->lookup_async = [](GProxyResolver* resolver, const gchar*, GCancellable* cancellable,
                           GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(resolver, cancellable, callback, data);
    g_task_set_return_on_cancel(task, TRUE);
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer, GCancellable*) {
      g_usleep(static_cast<gulong>(g_lookup_ms.load()) * 1000);
      g_task_return_pointer(t, direct_only(), reinterpret_cast<GDestroyNotify>(g_strfreev));
    });
    g_object_unref(task);
  };
  iface->lookup_finish = [](GProxyResolver*, GAsyncResult* result, GError** error) -> gchar** {
    return static_cast<gchar**>(g_task_propagate_pointer(G_TASK(result), error));
  };
}

// The certificate authority of every server here, made once per process and
// removed at its end.
const fs::path& test_root() {
  return kavio::test::process_test_root("kavio-signin-http");
}

class Transfer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The desktop's resolver is GIO's highest-priority one.
    g_io_extension_point_register(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
    g_io_extension_point_implement(G_PROXY_RESOLVER_EXTENSION_POINT_NAME, slow_resolver_get_type(),
                                   "kavio-test-slow", 1000);
  }
  void SetUp() override {
    ASSERT_EQ(G_OBJECT_TYPE(g_proxy_resolver_get_default()), slow_resolver_get_type());
    g_lookup_ms = 0;
    server_ =
        std::make_unique<kavio::test::SigninTestServer>(test_root() / "ca", test_root() / "server");
  }
  void TearDown() override { server_.reset(); }

  // A client whose every request starts at the server's redirect to `next`
  // followed by the request's path.
  SigninHttpClient through_redirect(const std::string& next) const {
    return signin_test_client(server_->origin() + "/api/sso/session?next=" + next,
                              server_->ca_file());
  }
  void redirect_posts_too() { server_->set_route("/api/sso/session", {{"mode", "redirect-next"}}); }

  std::unique_ptr<kavio::test::SigninTestServer> server_;
};

struct LookupCase {
  const char* name;
  int lookup_ms;
  nlohmann::json route;  // of the refresh path; null: the working default
  std::optional<NetError> error;
  milliseconds at_least;
  milliseconds below;
  std::size_t requests;
};

void PrintTo(const LookupCase& c, std::ostream* out) {
  *out << c.name;
}

class SlowProxyLookup : public Transfer, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(SlowProxyLookup, CountsAgainstTheRequestsLimits) {
  const LookupCase& c = GetParam();
  g_lookup_ms = c.lookup_ms;
  if (!c.route.is_null()) server_->set_route("/api/auth/refresh", c.route);
  const auto start = steady_clock::now();
  auto r = refresh_session(signin_test_client(server_->origin(), server_->ca_file()), "t");
  const auto took = steady_clock::now() - start;
  if (c.error) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), *c.error);
  } else {
    EXPECT_TRUE(r);
  }
  EXPECT_GE(took, c.at_least);
  EXPECT_LT(took, c.below);
  EXPECT_EQ(server_->requests().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowProxyLookup,
                         ::testing::Values(
                             // Within the connect time the request goes on as usual.
                             LookupCase{"under_the_connect_limit", 3000, nullptr, std::nullopt,
                                        milliseconds(2900), milliseconds(5000), 1},
                             // A lookup that outlasts the connect time ends the request at 4 s.
                             LookupCase{"past_the_connect_limit", 30000, nullptr,
                                        NetError::Unavailable, milliseconds(3900),
                                        milliseconds(5500), 0},
                             // The reply's head is due 8 s after the start, the lookup included.
                             LookupCase{"then_no_head",
                                        3000,
                                        {{"mode", "no-head"}, {"hold_ms", 30000}},
                                        NetError::Unavailable,
                                        milliseconds(7900),
                                        milliseconds(9500),
                                        1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Transfer, FoundRedirectTurnsThePostIntoAGetOfTheNewAddress) {
  redirect_posts_too();
  auto r = refresh_session(through_redirect(""), "stored");
  ASSERT_TRUE(r);
  const auto log = server_->requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["body"], R"({"refreshToken":"stored"})");
  EXPECT_EQ(log[1]["method"], "GET");
  EXPECT_EQ(log[1]["path"], "/api/auth/refresh");
  EXPECT_EQ(log[1]["body"], "");
  EXPECT_EQ(log[1]["headers"]["user-agent"], "KavioDesktop-Signin/0.1.0");
}

TEST_F(Transfer, RedirectsAreFollowedToHttpsOnly) {
  redirect_posts_too();
  auto r = refresh_session(through_redirect("http://127.0.0.1:" + std::to_string(server_->port())),
                           "stored");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), NetError::Unavailable);
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(Transfer, TheBearerGoesToTheFirstHostAndPortOnly) {
  redirect_posts_too();
  const std::string port = std::to_string(server_->port());
  const std::pair<std::string, bool> cases[] = {
      {"", true},                            // same origin, relative
      {"https://127.0.0.1:" + port, true},   // same origin, absolute
      {"https://localhost:" + port, false},  // another host
  };
  for (const auto& [next, sent] : cases) {
    server_->clear_routes();
    redirect_posts_too();
    const auto before = server_->requests().size();
    auto t = mint_ticket(through_redirect(next), "tok");
    ASSERT_TRUE(t) << next;
    const auto log = server_->requests();
    ASSERT_EQ(log.size(), before + 2) << next;
    EXPECT_EQ(log[before]["headers"]["authorization"], "Bearer tok") << next;
    EXPECT_EQ(log[before + 1]["headers"].contains("authorization"), sent) << next;
  }
}

TEST_F(Transfer, AtMostTenRedirectsAreFollowed) {
  redirect_posts_too();
  auto chain = [](int redirects) {
    std::string next;
    for (int i = 1; i < redirects; ++i) next += "/api/sso/session?next=";
    return next;
  };
  auto ten = refresh_session(through_redirect(chain(10)), "t");
  EXPECT_TRUE(ten);
  EXPECT_EQ(server_->requests().size(), 11u);

  auto eleven = refresh_session(through_redirect(chain(11)), "t");
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error(), NetError::Unavailable);
  EXPECT_EQ(server_->requests().size(), 11u + 11u);
}

}  // namespace
