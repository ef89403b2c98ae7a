#include "shell/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "shell/gate_commands.hpp"
#include "webview/command_args.hpp"
#include "webview/tasks.hpp"

namespace kavio::shell {

namespace {

using webview::CommandReply;
using webview::CommandRequest;

enum class Kind { kSync, kAsync };

struct CommandEntry {
  std::string_view name;
  Kind kind;
  CommandReply (*run)(const CommandRequest&);
};

// Takes each argument in order; the first that cannot be taken answers the call.
#define KAVIO_TAKE(var, expr)                                    \
  auto var##_taken = (expr);                                     \
  if (!var##_taken) return std::unexpected(var##_taken.error()); \
  auto var = std::move(*var##_taken)

CommandReply run_gate_open(const CommandRequest& r) {
  return kavio_gate_open(r.window);
}
CommandReply run_gate_show(const CommandRequest& r) {
  return kavio_gate_show(r.window);
}
CommandReply run_app_ready(const CommandRequest& r) {
  return kavio_app_ready(r.window);
}

constexpr std::array kCommands{
    CommandEntry{"kavio_gate_open", Kind::kSync, &run_gate_open},
    CommandEntry{"kavio_gate_show", Kind::kSync, &run_gate_show},
    CommandEntry{"kavio_app_ready", Kind::kSync, &run_app_ready},
};

const CommandEntry* find_command(std::string_view name) {
  auto it = std::ranges::find(kCommands, name, &CommandEntry::name);
  return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace

bool is_program_command(std::string_view name) {
  return find_command(name) != nullptr;
}

bool dispatch_command(CommandRequest&& request) {
  const CommandEntry* entry = find_command(request.name);
  if (entry == nullptr) return false;
  if (entry->kind == Kind::kSync) {
    request.responder.reply(entry->run(request));
    return true;
  }
  auto shared = std::make_shared<CommandRequest>(std::move(request));
  webview::spawn_task([entry, shared] { shared->responder.reply(entry->run(*shared)); });
  return true;
}

}  // namespace kavio::shell
