#pragma once
// Ending the process at once. The program's worker threads, the window system and pending
// tasks may still hold state when it ends, so no static destructor or exit handler runs; what
// was written to the standard streams is flushed first.
#include <string_view>

namespace os {

// The exit code of a start-up that failed and of any failure the program cannot recover from.
inline constexpr int kFailureExitCode = 101;

// Flushes every standard stream and ends the process with `code`.
[[noreturn]] void exit_now(int code) noexcept;

// Writes `message` to standard error as one line (line breaks inside it become spaces) and
// ends the process with kFailureExitCode.
[[noreturn]] void exit_with_failure(std::string_view message) noexcept;

// From now on, an exception that nobody catches, on any thread, ends the process through
// exit_with_failure with its text, instead of aborting it.
void exit_with_failure_on_uncaught_exceptions() noexcept;

}  // namespace os
