#pragma once
// Waiting for something another thread or process does. Thread: the calling thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace test_support {

// Looks at `condition` until it holds or `timeout` has passed; the first look is at once, then
// the pause between looks grows from a millisecond to a few dozen, so a quick answer is seen
// quickly and a slow one costs little. On time-out the result says what was awaited and for
// how long, so `ASSERT_TRUE(wait_until(...))` explains itself.
::testing::AssertionResult wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                                      std::string_view what = "the condition");

}  // namespace test_support
