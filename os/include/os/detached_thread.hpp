#pragma once
// Starting a thread that nobody joins, with the system's refusal as a value.
//
// Thread: any.
#include <functional>

namespace os {

// Runs `body` on a new thread that nobody joins. False when the system gives no thread;
// `body` then never runs and is let go on the calling thread.
[[nodiscard]] bool start_detached_thread(std::move_only_function<void()> body) noexcept;

}  // namespace os
