// One page call as the bridge hands it to the program, and its one-shot reply.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview/app.hpp"

namespace kavio::webview {

// Success with a JSON value, or failure with a text that rejects the page's promise.
using CommandReply = std::expected<nlohmann::json, std::string>;

// Delivers exactly one reply to the page, from any thread. Copies share one slot:
// the first reply wins, later ones are ignored. When the last copy goes away
// unanswered, the call is rejected so that the page's promise never hangs.
class Responder {
 public:
  using Deliver = std::function<void(CommandReply)>;
  Responder() = default;
  // `dropped_text` is the failure delivered when every copy goes away unanswered.
  explicit Responder(Deliver deliver,
                     std::string dropped_text = "the command ended without a reply");
  void reply(CommandReply reply) const;
  bool answered() const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

// The payload of a call: a JSON value (normally an object of named arguments)
// or raw bytes, from which no argument can be taken by name.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandRequest {
  std::string name;  // exactly as the page sent it
  Payload payload;
  WindowHandle window;  // the calling window (and its one webview)
  AppHandle app;
  Responder responder;
  // The address of the document that sent the call, as committed when the
  // call was taken (the window may have moved on by the time a task runs).
  std::string caller_url = {};
};

// The program's command handler: true when it took the call (and answers it
// through the responder), false to let the bridge answer "Command {cmd} not found".
using CommandHandler = std::function<bool(CommandRequest&&)>;

}  // namespace kavio::webview
