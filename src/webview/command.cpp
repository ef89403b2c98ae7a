// The one-shot responder.
#include <atomic>

#include "webview/command.hpp"

namespace kavio::webview {

struct Responder::Slot {
  Deliver deliver;
  std::string dropped_text;
  std::atomic<bool> answered{false};

  // Runs on whichever thread drops the last copy; delivers dropped_text only when no reply set the
  // flag.
  ~Slot() {
    if (!answered.exchange(true) && deliver) deliver(std::unexpected(std::move(dropped_text)));
  }
};

Responder::Responder(Deliver deliver, std::string dropped_text) : slot_(std::make_shared<Slot>()) {
  slot_->deliver = std::move(deliver);
  slot_->dropped_text = std::move(dropped_text);
}

void Responder::reply(CommandReply reply) const {
  // exchange returns the old flag, so of several racing threads only the first delivers; without a
  // slot nothing happens.
  if (!slot_ || slot_->answered.exchange(true)) return;
  if (slot_->deliver) slot_->deliver(std::move(reply));
}

bool Responder::answered() const {
  return slot_ && slot_->answered.load();
}

}  // namespace kavio::webview
