#include <gtest/gtest.h>

#include <limits>

#include "framework/detail/scaling.hpp"

namespace fw::detail {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// A position asked for in physical pixels goes to the window system in logical ones and is
// reported back in physical ones: the round trip must neither wrap nor drift.
TEST(Scaling, APositionSurvivesTheRoundTripThroughLogicalPixelsWithoutWrapping) {
  struct Case {
    std::int32_t physical;
    int scale;
    std::int64_t logical;
    std::int32_t reported;
  };
  const Case cases[] = {
      {1920, 1, 1920, 1920},           {1921, 2, 961, 1922},  // halves round away from zero
      {-1921, 2, -961, -1922},         {100, 0, 100, 100},    // a scale below 1 counts as 1
      {kMax, 1, kMax, kMax},           {kMin, 1, kMin, kMin},
      {kMax, 2, 1'073'741'824, kMax},  // 2 * 1073741824 does not fit: saturated, not negative
      {kMin, 2, -1'073'741'824, kMin}, {kMax, 3, 715'827'882, 2'147'483'646},
      {kMin, 3, -715'827'883, kMin},  // 3 * -715827883 is below the range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.physical) + " at scale " + std::to_string(c.scale));
    const std::int64_t logical = to_logical(c.physical, c.scale);
    EXPECT_EQ(logical, c.logical);
    EXPECT_EQ(to_physical(logical, c.scale), c.reported);
  }
}

}  // namespace
}  // namespace fw::detail
