// The application: GTK main loop, setup hook, exit request, managed state.
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>

#include "webview/app_core.hpp"
#include "webview/bridge_internal.hpp"

namespace kavio::webview {

namespace {

// Stays set once build_app has succeeded, which limits the process to one application.
std::atomic<bool> g_built{false};
// Until build_app stores the real id this holds the id of no thread, and on_main_thread is false
// everywhere.
std::atomic<std::thread::id> g_main_thread{};

// The placeholder in the page-API scripts that the per-run key replaces.
constexpr std::string_view kKeyPlaceholder = "__KAVIO_INVOKE_KEY__";

// Gives 64 hex characters for 32 random bytes. getrandom may deliver fewer bytes than asked or be
// interrupted, hence the loop; a failure is reported rather than covered by a weaker key.
Result<std::string> random_key() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("cannot read the system random source: ") +
                             g_strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    // High half first: 0xa7 becomes "a7".
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

// Replaces every placeholder. The view shrinks past each match, so the inserted key is never
// searched itself, and a script without a placeholder is copied unchanged.
std::string fill_key(std::string_view script, std::string_view key) {
  std::string out;
  out.reserve(script.size());
  for (;;) {
    std::size_t at = script.find(kKeyPlaceholder);
    if (at == std::string_view::npos) break;
    out.append(script.substr(0, at));
    out.append(key);
    script.remove_prefix(at + kKeyPlaceholder.size());
  }
  out.append(script);
  return out;
}

void set_default_icon(const manifest::WindowIcon& icon) {
  // GdkPixbuf will read width * height * 4 bytes, so the buffer must hold just that many: 32 by 32
  // needs 4096. Any other size leaves the default icon unset.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  // The pixbuf keeps a reference of its own to the bytes, and GTK one to the pixbuf below, so both
  // can be released here.
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

[[noreturn]] void end_process(int code) {
  // _Exit runs no static destructors or exit handlers and need not flush stdio, so the buffers are
  // written out first.
  std::fflush(nullptr);
  std::_Exit(code);
}

// The frame's shadow grows over a short transition when a window leaves the
// maximised or full-screen state. Under Wayland GTK measures the window's size
// again at every step of it, and a size asked for meanwhile can end a few
// pixels off; the frame changes at once instead.
void settle_window_frames() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "decoration { transition: none; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

namespace detail {

// May be called from any thread. The function is moved to the heap and belongs to the source,
// which deletes it when the source is destroyed.
void post_to_main(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  // An idle source starts at a lower priority, where posted work would wait behind other events.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  // The main context holds its own reference after the attach.
  g_source_unref(source);
}

}  // namespace detail

bool on_main_thread() {
  return std::this_thread::get_id() == g_main_thread.load();
}

Result<AppHandle> build_app(std::shared_ptr<const manifest::ShellManifest> manifest,
                            std::function<bool(CommandRequest&&)> handler, SetupHook setup) {
  if (!manifest) return std::unexpected(std::string("no application manifest"));
  // The exchange lets one of several simultaneous callers through. The failures below clear the
  // flag again, so a later call can retry.
  if (g_built.exchange(true))
    return std::unexpected(std::string("the application is already built"));
  if (!gtk_init_check(nullptr, nullptr)) {
    g_built = false;
    return std::unexpected(std::string("cannot open the display"));
  }
  auto key = random_key();
  if (!key) {
    g_built = false;
    return std::unexpected(key.error());
  }

  auto core = std::make_shared<detail::AppCore>();
  // A weak reference, from which run_app makes a handle for the setup hook; the core does not keep
  // itself alive.
  core->self = core;
  core->manifest = std::move(manifest);
  core->handler = std::move(handler);
  core->setup = std::move(setup);
  core->main_thread = std::this_thread::get_id();
  g_main_thread = core->main_thread;
  core->invoke_key = std::move(*key);
  // The scripts are filled in here, once the key exists, so all of them carry the same key for
  // this run.
  for (std::string_view script : core->manifest->page_api_scripts)
    core->page_api_scripts.push_back(fill_key(script, core->invoke_key));
  core->context = webkit_web_context_get_default();
  core->loop = g_main_loop_new(nullptr, FALSE);
  detail::register_local_scheme(core);
  set_default_icon(core->manifest->window_icon);
  settle_window_frames();
  return AppHandle{core};
}

// Does not return: the process ends with the requested code when the loop stops. Setup is queued
// first and so runs inside the loop; `core` in this frame keeps the raw pointer given to the
// callback valid.
void run_app(const AppHandle& app) {
  auto core = app.core;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<detail::AppCore*>(data);
        if (self->setup) {
          auto result = self->setup(AppHandle{self->self.lock()});
          if (!result) {
            std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
            // A failed setup ends the process at once with status 101, without going through
            // request_exit.
            end_process(101);
          }
        }
        return G_SOURCE_REMOVE;
      },
      core.get(), nullptr);
  core->loop_running = true;
  // A quit before g_main_loop_run would be lost, since running marks the loop as active again.
  // With an exit already requested the loop is skipped, and so is setup.
  if (!core->exit_requested) g_main_loop_run(core->loop);
  core->loop_running = false;
  core->loop_gone = true;
  end_process(core->exit_code.load());
}

void request_exit(const AppHandle& app, int code) {
  auto& core = *app.core;
  // The code is stored before the flag, so that run_app finds it once it sees the request.
  core.exit_code = code;
  core.exit_requested = true;
  // No loop is left to stop, so the process ends here.
  if (core.loop_gone) end_process(code);
  g_main_loop_quit(core.loop);
  // A request made before the loop runs is carried out once it does.
  GMainLoop* loop = core.loop;
  // Covers a request that falls between run_app's look at the flag and the start of the loop: the
  // direct quit has no effect then, but the queued one does.
  detail::post_to_main([loop] { g_main_loop_quit(loop); });
}

void run_on_main(const AppHandle& app, std::function<void()> fn) {
  (void)app;
  // On the main thread `fn` has finished when this returns; from another thread it is only queued,
  // and the caller must not count on its effects yet.
  if (on_main_thread())
    fn();
  else
    detail::post_to_main(std::move(fn));
}

const manifest::ShellManifest& app_manifest(const AppHandle& app) {
  return *app.core->manifest;
}

bool manage_state(const AppHandle& app, std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(app.core->mutex);
  // The first value of a type stays: a second call returns false and changes nothing.
  return app.core->states.try_emplace(type, std::move(value)).second;
}

std::shared_ptr<void> find_state(const AppHandle& app, std::type_index type) {
  std::lock_guard lock(app.core->mutex);
  auto it = app.core->states.find(type);
  // The returned pointer shares ownership, so the value stays alive after the lock is released.
  // The lock guards the map, not the value.
  return it == app.core->states.end() ? nullptr : it->second;
}

}  // namespace kavio::webview
