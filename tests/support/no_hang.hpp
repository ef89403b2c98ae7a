// Fails a test whose call blocks for good (a FIFO opened where a file was
// expected) instead of leaving the test run hanging.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace kavio::test {

// Runs `body` on a thread of its own and fails when it has not returned
// within a minute; a blocked thread is left behind and ends with the process.
inline void expect_returns(const std::function<void()>& body) {
  auto done = std::make_shared<std::promise<void>>();
  std::thread([body, done] {
    body();
    done->set_value();
  }).detach();
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the call blocked";
}

}  // namespace kavio::test
