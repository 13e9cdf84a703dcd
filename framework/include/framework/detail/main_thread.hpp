#pragma once
// Which thread is the main thread: the one that runs the event loop and owns every window.
//
// Thread: mark_main_thread once, before other threads start; the queries from any thread.
namespace fw::detail {

// Called once, on the thread that will run the event loop, before anything else of the backend.
void mark_main_thread();
[[nodiscard]] bool on_main_thread();
// The same, but true while no thread has been marked (windows of tests that run no loop).
[[nodiscard]] bool on_main_thread_if_marked();

}  // namespace fw::detail
