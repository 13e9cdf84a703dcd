#include "framework/detail/scaling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fw::detail {

std::int64_t to_logical(std::int64_t physical, int scale) {
  const double factor = std::max(1, scale);
  return std::llround(static_cast<double>(physical) / factor);
}

std::int32_t to_physical(std::int64_t logical, int scale) {
  constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
  // A logical coordinate comes from a 32-bit int, so the product fits in 64 bits.
  const std::int64_t physical = std::clamp(logical, kLow, kHigh) * std::max(1, scale);
  return static_cast<std::int32_t>(std::clamp(physical, kLow, kHigh));
}

}  // namespace fw::detail
