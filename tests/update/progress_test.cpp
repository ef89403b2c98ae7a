/*
 * Pins the rounding and limits of the progress percentage and the exact JSON text that carries it.
 */
#include "update/progress.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kavio::update {
namespace {

TEST(UpdateProgress, PercentRule) {
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  };
  // An unknown total of 0 gives -1, and more received than expected stays at 100. The 23 of 40
  // case fixes the floating-point order of the steps: exact arithmetic gives 57.5 and would round
  // to 58.
  const Case cases[] = {
      {1, 3, 33},  {2, 3, 67},
      {3, 3, 100}, {4, 3, 100},
      {0, 3, 0},   {0, 0, -1},
      {5, 0, -1},  {23, 40, 57},  // 23 / 40 * 100 is 57.49999999999999
      {1, 200, 1},                // 0.5 rounds away from zero
      {1, 201, 0}, {std::numeric_limits<std::uint64_t>::max(), 1, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  }
}

TEST(UpdateProgress, PayloadIsCompactJsonInKeyOrder) {
  EXPECT_EQ(progress_json_text({524288, 1048576, 50}),
            R"({"received":524288,"total":1048576,"percent":50})");
  EXPECT_EQ(progress_json_text({7, 0, -1}), R"({"received":7,"total":0,"percent":-1})");
}

}  // namespace
}  // namespace kavio::update
