// The app-local scheme: serves exactly the pages of the manifest's page store
// on the secure origin kavio://localhost.
#include <algorithm>

#include "webview/app_core.hpp"

namespace kavio::webview::detail {

namespace {

const char* content_type(std::string_view path) {
  if (path.ends_with(".html") || path.ends_with(".htm")) return "text/html";
  if (path.ends_with(".js") || path.ends_with(".mjs")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".json")) return "application/json";
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".ico")) return "image/x-icon";
  if (path.ends_with(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& app = *static_cast<AppCore*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto page = local_page_for(*app.manifest, uri ? uri : "");
  if (!page) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The manifest lives as long as the app, so the stream can borrow the bytes.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(page->data(), static_cast<gssize>(page->size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(page->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string_view path = std::string_view(uri).substr(kLocalOrigin.size());
  webkit_uri_scheme_response_set_content_type(
      response, content_type(path.substr(0, path.find_first_of("?#"))));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::string local_uri(std::string_view path) {
  std::string uri(kLocalOrigin);
  if (!path.starts_with('/')) uri.push_back('/');
  uri.append(path);
  return uri;
}

std::optional<std::string_view> local_page_for(const manifest::ShellManifest& manifest,
                                               std::string_view uri) {
  if (!uri.starts_with(kLocalOrigin)) return std::nullopt;
  std::string_view path = uri.substr(kLocalOrigin.size());
  if (!path.starts_with('/')) return std::nullopt;
  path = path.substr(0, path.find_first_of("?#"));
  return manifest::find_page(manifest.pages, path);
}

void register_local_scheme(const std::shared_ptr<AppCore>& app) {
  std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(app->context, scheme.c_str(), serve, app.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace kavio::webview::detail
