// Attaching the offline page to window "main" through the webview layer.
#include <memory>
#include <utility>

#include "shell/offline_page.hpp"

namespace kavio::shell {

webview::Result<void> install_offline_page(const webview::WindowHandle& window,
                                           OfflinePageCapture capture) {
  if (window_label(window) != "main") {
    return std::unexpected(std::string("offline page: window \"main\" only"));
  }
  // The handler lives in the window; a weak reference keeps it from owning it.
  std::weak_ptr<webview::detail::WindowCore> weak = window.core;
  return webview::window_on_load_failed(
      window, [weak, capture = std::move(capture)](int status, const std::string& failed_url) {
        if (status == kWebErrorOperationCanceled) return;
        auto core = weak.lock();
        if (!core) return;
        (void)webview::window_show_error_html(webview::WindowHandle{core},
                                              offline_page_html(capture, status), failed_url);
      });
}

}  // namespace kavio::shell
