#pragma once
// Which thread is the main thread: the one that runs the event loop and owns every window.
//
// Thread: mark_main_thread once, before other threads start; the rest from any thread.
#include <string_view>

namespace fw::detail {

// Called once, on the thread that will run the event loop, before anything else of the backend.
void mark_main_thread();
[[nodiscard]] bool on_main_thread();
// The same, but true while no thread has been marked (windows of tests that run no loop).
[[nodiscard]] bool on_main_thread_if_marked();

// Ends the process the way an unrecoverable failure does (a line on standard error naming
// `operation`, exit code 101). For a window-system call made off the main thread: the window
// system is not thread-safe, and going on would corrupt its state somewhere far from the cause.
[[noreturn]] void end_off_main_thread(std::string_view operation) noexcept;

}  // namespace fw::detail
