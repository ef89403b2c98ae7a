#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "webview/command.hpp"

namespace kavio::webview {
namespace {

struct Log {
  std::mutex mutex;
  std::vector<CommandReply> replies;
  Responder::Deliver deliver() {
    return [this](CommandReply r) {
      std::lock_guard lock(mutex);
      replies.push_back(std::move(r));
    };
  }
};

TEST(Responder, FirstReplyWinsAcrossCopies) {
  Log log;
  Responder a(log.deliver());
  Responder b = a;
  EXPECT_FALSE(a.answered());
  b.reply(nlohmann::json(1));
  a.reply(nlohmann::json(2));
  a.reply(std::unexpected(std::string("late")));
  EXPECT_TRUE(a.answered());
  ASSERT_EQ(log.replies.size(), 1u);
  EXPECT_EQ(*log.replies[0], 1);
}

TEST(Responder, DroppedUnansweredRejects) {
  Log log;
  {
    Responder a(log.deliver(), "Command x ended without a reply");
    Responder copy = a;
  }
  ASSERT_EQ(log.replies.size(), 1u);
  EXPECT_EQ(log.replies[0].error(), "Command x ended without a reply");
}

TEST(Responder, AnsweredThenDroppedDeliversOnce) {
  Log log;
  {
    Responder a(log.deliver());
    a.reply(nullptr);
  }
  ASSERT_EQ(log.replies.size(), 1u);
  EXPECT_TRUE(log.replies[0].has_value());
}

TEST(Responder, MovedIntoAnotherThread) {
  Log log;
  Responder a(log.deliver());
  std::thread worker([r = std::move(a)] {});  // dropped on the worker, unanswered
  worker.join();
  ASSERT_EQ(log.replies.size(), 1u);
  EXPECT_FALSE(log.replies[0].has_value());
}

TEST(Responder, RacingRepliesDeliverOnce) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> delivered{0};
    {
      Responder r([&](CommandReply) { ++delivered; });
      std::vector<std::thread> threads;
      for (int i = 0; i < 8; ++i) threads.emplace_back([r, i] { r.reply(nlohmann::json(i)); });
      for (auto& t : threads) t.join();
    }
    EXPECT_EQ(delivered.load(), 1);
  }
}

TEST(Responder, DefaultAndMovedFromAreInert) {
  Responder none;
  none.reply(nullptr);
  EXPECT_FALSE(none.answered());
}

}  // namespace
}  // namespace kavio::webview
