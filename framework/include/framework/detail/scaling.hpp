#pragma once
// Between physical pixels and the logical pixels of a whole-number scale factor, as window
// systems that scale by 1, 2, 3 ... count them.
//
// Thread: any.
#include <cstdint>

namespace fw::detail {

// The logical coordinate nearest to `physical` at `scale` (a scale below 1 counts as 1).
[[nodiscard]] std::int64_t to_logical(std::int64_t physical, int scale);

// The physical coordinate of `logical` at `scale` (a scale below 1 counts as 1), limited to
// the signed 32-bit range instead of wrapping around.
[[nodiscard]] std::int32_t to_physical(std::int64_t logical, int scale);

}  // namespace fw::detail
