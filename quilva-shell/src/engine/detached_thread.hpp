#pragma once
// Starting the supervisor's background threads, which nobody joins.
#include <functional>

namespace quilva {

// Runs `body` on a new detached thread. False when the system gives no thread; `body` then
// never runs.
[[nodiscard]] bool start_detached_thread(std::function<void()> body) noexcept;

}  // namespace quilva
