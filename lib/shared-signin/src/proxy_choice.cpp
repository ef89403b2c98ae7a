/*
 * Chooses the proxy for a sign-in request and offers that choice as a GProxyResolver. The blocking
 * and the asynchronous lookup both pick a route first, then either answer from the process
 * environment or ask GLib's default resolver and pass its answer through one shared step that may
 * swap in the environment's list. On the environment side the first proxy variable wins, a
 * no_proxy list can veto it, and the address gets a scheme. Nothing is kept between lookups, so
 * each one reads the variables afresh.
 */
#include "proxy_choice.hpp"

#include <cstdlib>
#include <memory>
#include <vector>

namespace kavio::signin {

namespace {

constexpr const char* kDirect = "direct://";
// The order is the precedence: with all_proxy and HTTPS_PROXY both set, HTTPS_PROXY is used.
constexpr const char* kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};

bool is_list_separator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// "[::1]" and "::1" alike; a trailing "." of a fully qualified name dropped.
std::string bare_host(std::string_view host) {
  // The size test comes first because front() and back() are undefined on an empty view.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return lower(host);
}

// `host` must already have been through bare_host; only the entry is normalised here, and the
// comparisons are byte for byte.
bool entry_excludes(std::string_view entry, const std::string& host) {
  if (entry == "*") return true;
  // A slash marks an address range. A host that is a name gives a null address and does not match,
  // as nothing is resolved here; a range that fails to parse excludes nothing.
  if (entry.find('/') != std::string_view::npos) {
    const std::string range(entry);
    std::unique_ptr<GInetAddressMask, decltype(&g_object_unref)> mask(
        g_inet_address_mask_new_from_string(range.c_str(), nullptr), g_object_unref);
    std::unique_ptr<GInetAddress, decltype(&g_object_unref)> address(
        g_inet_address_new_from_string(host.c_str()), g_object_unref);
    return mask && address && g_inet_address_mask_matches(mask.get(), address.get());
  }
  while (entry.starts_with('.')) entry.remove_prefix(1);
  // "*.example.com" becomes "example.com", so it excludes that host itself as well as its
  // subdomains.
  if (entry.starts_with("*.")) entry.remove_prefix(2);
  const std::string name = bare_host(entry);
  // Entries such as "." and "*." shrink to nothing, and an empty host would otherwise equal them.
  if (name.empty()) return false;
  if (host == name) return true;
  // The character before the suffix must be a dot. For "example.com" (11 characters),
  // "api.example.com" has one at 15 - 11 - 1 = 3 and matches; "badexample.com" has "d" at 2 and
  // does not. The size test keeps that index in range.
  return host.size() > name.size() && host.ends_with(name) &&
         host[host.size() - name.size() - 1] == '.';
}

std::string with_scheme(std::string_view address) {
  if (address.find("://") == std::string_view::npos) return "http://" + std::string(address);
  // GLib's SOCKS5 proxy always lets the proxy resolve the name.
  if (address.starts_with("socks5h://")) return "socks5://" + std::string(address.substr(10));
  return std::string(address);
}

// The second slot stays null from g_new0 and ends the list, which g_strfreev relies on.
gchar** proxy_list(const std::string& address) {
  gchar** list = g_new0(gchar*, 2);
  list[0] = g_strdup(address.c_str());
  return list;
}

// Empty both when the URI does not parse and when it has no host. With an empty host, "*" is the
// one no_proxy entry that can still match.
std::string uri_host(const gchar* uri) {
  std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr),
                                                       g_uri_unref);
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  return host ? host : "";
}

// "direct://", and the placeholder that GNOME's resolver answers when its
// automatic mode has no helper to ask ("use-proxy:"), name no proxy.
bool names_a_proxy(gchar** list) {
  return list && list[0] && !uri_host(list[0]).empty();
}

// The first proxy variable that is set and not empty, or null.
const char* first_proxy_variable(const EnvironmentLookup& env) {
  for (const char* name : kProxyVariables) {
    const char* value = env(name);
    if (value && *value) return value;
  }
  return nullptr;
}

const char* process_environment(const char* name) {
  return g_getenv(name);
}

// The environment's list for `uri`, "direct://" when it names no proxy.
gchar** environment_list(const gchar* uri) {
  return proxy_list(
      environment_proxy(uri_host(uri), process_environment).value_or(std::string(kDirect)));
}

// Compares the exact type with the one registered as "gnome"; when none is registered, the
// resolver is treated like any other.
bool is_gnome_resolver(GProxyResolver* resolver) {
  GIOExtensionPoint* point = g_io_extension_point_lookup(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
  GIOExtension* gnome =
      point ? g_io_extension_point_get_extension_by_name(point, "gnome") : nullptr;
  return gnome && G_OBJECT_TYPE(resolver) == g_io_extension_get_type(gnome);
}

// Whether the default resolver is asked at all, and whether its "direct" or
// failure hands over to the environment.
enum class Route { Environment, Desktop, DesktopThenEnvironment };

Route route_for(GProxyResolver* desktop) {
  if (is_gnome_resolver(desktop)) return Route::DesktopThenEnvironment;
  return first_proxy_variable(process_environment) ? Route::Environment : Route::Desktop;
}

// The final list from the desktop's answer (or its error, consumed here).
gchar** after_desktop(Route route, const gchar* uri, gchar** answer, GError** error) {
  if (route == Route::Desktop || names_a_proxy(answer)) return answer;
  // Cancellation stays an error; falling back here would turn a cancelled lookup into a successful
  // one.
  if (error && *error && g_error_matches(*error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return answer;
  // This function owns `answer`: it is either returned or freed. Clearing the error sets the
  // caller's `failure` to null, which is how both lookups learn that the fallback took over.
  g_strfreev(answer);
  g_clear_error(error);
  return environment_list(uri);
}

struct SigninProxyResolver {
  GObject parent;
};
struct SigninProxyResolverClass {
  GObjectClass parent_class;
};

void signin_proxy_resolver_iface_init(GProxyResolverInterface* iface);
G_DEFINE_TYPE_WITH_CODE(SigninProxyResolver, signin_proxy_resolver, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_PROXY_RESOLVER,
                                              signin_proxy_resolver_iface_init))

void signin_proxy_resolver_init(SigninProxyResolver*) {}
void signin_proxy_resolver_class_init(SigninProxyResolverClass*) {}

gchar** lookup(GProxyResolver*, const gchar* uri, GCancellable* cancellable, GError** error) {
  GProxyResolver* desktop = g_proxy_resolver_get_default();
  const Route route = route_for(desktop);
  if (route == Route::Environment) return environment_list(uri);
  // Collected locally because `error` may be null, while after_desktop has to see the failure in
  // order to handle or clear it.
  GError* failure = nullptr;
  gchar** answer = g_proxy_resolver_lookup(desktop, uri, cancellable, &failure);
  answer = after_desktop(route, uri, answer, &failure);
  if (failure) g_propagate_error(error, failure);
  return answer;
}

// What the completion callback needs later. The URI is copied, since the caller's string need not
// outlive the call, and the task frees the struct.
struct PendingLookup {
  Route route;
  std::string uri;
};

void lookup_async(GProxyResolver* self, const gchar* uri, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(self, cancellable, callback, data);
  GProxyResolver* desktop = g_proxy_resolver_get_default();
  const Route route = route_for(desktop);
  if (route == Route::Environment) {
    g_task_return_pointer(task, environment_list(uri),
                          reinterpret_cast<GDestroyNotify>(g_strfreev));
    g_object_unref(task);
    return;
  }
  g_task_set_task_data(task, new PendingLookup{route, uri},
                       [](gpointer pending) { delete static_cast<PendingLookup*>(pending); });
  g_proxy_resolver_lookup_async(
      desktop, uri, cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer user_data) {
        GTask* done = G_TASK(user_data);
        const auto* pending = static_cast<const PendingLookup*>(g_task_get_task_data(done));
        GError* failure = nullptr;
        gchar** answer = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, &failure);
        answer = after_desktop(pending->route, pending->uri.c_str(), answer, &failure);
        if (failure) {
          g_strfreev(answer);
          g_task_return_error(done, failure);
        } else {
          g_task_return_pointer(done, answer, reinterpret_cast<GDestroyNotify>(g_strfreev));
        }
        g_object_unref(done);
      },
      task);
}

gchar** lookup_finish(GProxyResolver*, GAsyncResult* result, GError** error) {
  return static_cast<gchar**>(g_task_propagate_pointer(G_TASK(result), error));
}

void signin_proxy_resolver_iface_init(GProxyResolverInterface* iface) {
  iface->is_supported = [](GProxyResolver*) -> gboolean { return TRUE; };
  iface->lookup = lookup;
  iface->lookup_async = lookup_async;
  iface->lookup_finish = lookup_finish;
}

}  // namespace

// Runs of separators are skipped together, so no empty entry is tested: "a.com, b.com" gives [0,5)
// and [7,12).
bool no_proxy_excludes(std::string_view list, std::string_view host) {
  const std::string name = bare_host(host);
  std::size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && is_list_separator(list[at])) ++at;
    std::size_t end = at;
    while (end < list.size() && !is_list_separator(list[end])) ++end;
    if (end > at && entry_excludes(list.substr(at, end - at), name)) return true;
    at = end;
  }
  return false;
}

std::optional<std::string> environment_proxy(std::string_view host, const EnvironmentLookup& env) {
  const char* address = first_proxy_variable(env);
  if (!address) return std::nullopt;
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* list = env(name);
    // The first list that is not empty is the one used. With no_proxy="a.com" and NO_PROXY="*",
    // the host b.com still goes through the proxy.
    if (list && *list) {
      if (no_proxy_excludes(list, host)) return std::string(kDirect);
      break;
    }
  }
  return with_scheme(address);
}

GProxyResolver* new_signin_proxy_resolver() {
  return G_PROXY_RESOLVER(g_object_new(signin_proxy_resolver_get_type(), nullptr));
}

}  // namespace kavio::signin
