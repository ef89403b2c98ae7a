#include "shell/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

#include "shell/gate_commands.hpp"
#include "shell/speech.hpp"
#include "shell/window_commands.hpp"
#include "signin/signin_commands.hpp"
#include "update/commands.hpp"
#include "update/slot.hpp"
#include "webview/command_args.hpp"
#include "webview/tasks.hpp"

namespace kavio::shell {

namespace {

using webview::CommandReply;
using webview::CommandRequest;

// kSync: on the main thread; kAsync: on a worker; kBlocking: on the blocking
// pool (the sign-in commands, whose tasks wait for the lock, the credential
// store and the network: run there whole, they never hold up a worker).
enum class Kind { kSync, kAsync, kBlocking };

struct CommandEntry {
  std::string_view name;
  Kind kind;
  CommandReply (*run)(const CommandRequest&);
};

// Takes one argument; the first that cannot be taken answers the call.
#define KAVIO_TAKE(var, expr)                                    \
  auto var##_taken = (expr);                                     \
  if (!var##_taken) return std::unexpected(var##_taken.error()); \
  auto var = std::move(*var##_taken)

// The update slot registered by the setup step.
std::expected<std::shared_ptr<update::UpdateSlot>, std::string> update_slot(
    const CommandRequest& r) {
  auto slot = webview::state<update::UpdateSlot>(r.app);
  if (!slot) return std::unexpected("state not managed");
  return slot;
}

CommandReply run_tts_available(const CommandRequest&) {
  return tts_available();
}

CommandReply run_tts_speak(const CommandRequest& r) {
  KAVIO_TAKE(text, webview::arg_string(r, "text"));
  KAVIO_TAKE(lang, webview::arg_opt_string(r, "lang"));
  KAVIO_TAKE(rate, webview::arg_opt_f32(r, "rate"));
  return tts_speak(text, lang, rate.value_or(1.0f));
}

CommandReply run_tts_stop(const CommandRequest&) {
  return tts_stop();
}

CommandReply run_gate_open(const CommandRequest& r) {
  return kavio_gate_open(r);
}
CommandReply run_gate_show(const CommandRequest& r) {
  return kavio_gate_show(r);
}
CommandReply run_app_ready(const CommandRequest& r) {
  return kavio_app_ready(r);
}

CommandReply run_window_ctl(const CommandRequest& r) {
  KAVIO_TAKE(op, webview::arg_string(r, "op"));
  KAVIO_TAKE(width, webview::arg_opt_number(r, "width"));
  KAVIO_TAKE(height, webview::arg_opt_number(r, "height"));
  return kavio_window_ctl(r.window, op, width, height);
}

CommandReply run_open_window(const CommandRequest& r) {
  KAVIO_TAKE(url, webview::arg_string(r, "url"));
  KAVIO_TAKE(width, webview::arg_opt_number(r, "width"));
  KAVIO_TAKE(height, webview::arg_opt_number(r, "height"));
  KAVIO_TAKE(label, webview::arg_opt_string(r, "label"));
  KAVIO_TAKE(title, webview::arg_opt_string(r, "title"));
  return kavio_open_window(r.app, url, width, height, label, title);
}

CommandReply run_open_app_window(const CommandRequest& r) {
  KAVIO_TAKE(url, webview::arg_string(r, "url"));
  return kavio_open_app_window(url);
}

CommandReply run_update_begin(const CommandRequest& r) {
  KAVIO_TAKE(slot, update_slot(r));
  KAVIO_TAKE(filename, webview::arg_string(r, "filename"));
  KAVIO_TAKE(total, webview::arg_opt_u64(r, "total"));
  return update::kavio_update_begin(*slot, filename, total.value_or(0));
}

CommandReply run_update_chunk(const CommandRequest& r) {
  KAVIO_TAKE(slot, update_slot(r));
  KAVIO_TAKE(data, webview::arg_string_view(r, "data"));
  return update::kavio_update_chunk(r.app, *slot, data);
}

CommandReply run_update_install(const CommandRequest& r) {
  KAVIO_TAKE(slot, update_slot(r));
  return update::kavio_update_install(r.app, *slot);
}

CommandReply run_signin_state(const CommandRequest& r) {
  return signin::kavio_signin_state(r);
}

CommandReply run_signin_mint(const CommandRequest& r) {
  KAVIO_TAKE(access, webview::arg_string(r, "access"));
  return signin::kavio_signin_mint(r, access);
}

CommandReply run_signin_share(const CommandRequest& r) {
  KAVIO_TAKE(ticket, webview::arg_string(r, "ticket"));
  return signin::kavio_signin_share(r, ticket);
}

CommandReply run_signin_forget(const CommandRequest&) {
  return signin::kavio_signin_forget();
}

CommandReply run_signin_forget_here(const CommandRequest& r) {
  return signin::kavio_signin_forget_here(r);
}

#undef KAVIO_TAKE

// The program's 17 commands; names are matched whole and case-sensitively.
constexpr std::array kCommands{
    CommandEntry{"tts_available", Kind::kSync, &run_tts_available},
    CommandEntry{"tts_speak", Kind::kSync, &run_tts_speak},
    CommandEntry{"tts_stop", Kind::kSync, &run_tts_stop},
    CommandEntry{"kavio_gate_open", Kind::kSync, &run_gate_open},
    CommandEntry{"kavio_gate_show", Kind::kSync, &run_gate_show},
    CommandEntry{"kavio_app_ready", Kind::kSync, &run_app_ready},
    CommandEntry{"kavio_window_ctl", Kind::kAsync, &run_window_ctl},
    CommandEntry{"kavio_open_window", Kind::kAsync, &run_open_window},
    CommandEntry{"kavio_open_app_window", Kind::kSync, &run_open_app_window},
    CommandEntry{"kavio_update_begin", Kind::kSync, &run_update_begin},
    CommandEntry{"kavio_update_chunk", Kind::kSync, &run_update_chunk},
    CommandEntry{"kavio_update_install", Kind::kSync, &run_update_install},
    CommandEntry{"kavio_signin_state", Kind::kSync, &run_signin_state},
    CommandEntry{"kavio_signin_mint", Kind::kBlocking, &run_signin_mint},
    CommandEntry{"kavio_signin_share", Kind::kBlocking, &run_signin_share},
    CommandEntry{"kavio_signin_forget", Kind::kBlocking, &run_signin_forget},
    CommandEntry{"kavio_signin_forget_here", Kind::kBlocking, &run_signin_forget_here},
};

const CommandEntry* find_command(std::string_view name) {
  auto it = std::ranges::find(kCommands, name, &CommandEntry::name);
  return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace

bool is_program_command(std::string_view name) {
  return find_command(name) != nullptr;
}

namespace {

// A body that throws (out of memory on a huge argument, say) fails its call
// with the text instead of ending the program.
CommandReply run_guarded(const CommandEntry& entry, const CommandRequest& request) {
  try {
    return entry.run(request);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

bool dispatch_command(CommandRequest&& request) {
  const CommandEntry* entry = find_command(request.name);
  if (entry == nullptr) return false;
  if (entry->kind == Kind::kSync) {
    request.responder.reply(run_guarded(*entry, request));
    return true;
  }
  auto shared = std::make_shared<CommandRequest>(std::move(request));
  auto task = [entry, shared] { shared->responder.reply(run_guarded(*entry, *shared)); };
  if (entry->kind == Kind::kBlocking)
    webview::spawn_blocking(std::move(task));
  else
    webview::spawn_task(std::move(task));
  return true;
}

}  // namespace kavio::shell
