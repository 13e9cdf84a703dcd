/*
 * Polls a condition with pauses that double up to 20 ms and never run past the deadline. It
 * returns a googletest assertion result that, on time-out, names what was awaited and how long the
 * wait took.
 */
#include "test_support/wait.hpp"

#include <algorithm>
#include <thread>

namespace test_support {

::testing::AssertionResult wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                                      std::string_view what) {
  using namespace std::chrono_literals;
  constexpr auto kLongestPause = 20ms;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timeout;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (condition()) return ::testing::AssertionSuccess();
    const auto now = std::chrono::steady_clock::now();
    // The condition is looked at once more after the last sleep before this check, so one that
    // turns true right at the deadline still counts.
    if (now >= deadline) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
      return ::testing::AssertionFailure() << "timed out after " << waited.count() << " ms waiting for " << what;
    }
    // The sleep is cut to the time left: with a 16 ms pause and 5 ms to go it sleeps 5 ms.
    std::this_thread::sleep_for(
        std::min({pause, kLongestPause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)}));
    // Pauses run 1, 2, 4, 8, 16, then 20 ms each time after.
    pause = std::min(pause * 2, std::chrono::milliseconds(kLongestPause));
  }
}

}  // namespace test_support
