#pragma once
// Work that needs a deeper stack than a thread gets by default, run on a thread made for it.
#include <cstddef>
#include <functional>

#include "os/result.hpp"

namespace os {

// Runs `work` on a new thread whose stack holds `stack_bytes` (rounded up to what the system
// allows) and returns once it has finished. Fails, without running it, when no such thread can
// be made (the system's text). An exception that leaves `work` ends the process, as on any
// thread.
[[nodiscard]] Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace os
