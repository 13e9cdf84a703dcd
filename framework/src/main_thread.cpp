/*
 * Stores the main thread's id once it is marked and compares the calling thread against it; window
 * calls made from another thread end the process.
 */
#include "framework/detail/main_thread.hpp"

#include <atomic>
#include <string>
#include <thread>

#include "os/exit.hpp"

namespace fw::detail {
namespace {
std::atomic<std::thread::id> main_thread_id;
}  // namespace

void mark_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id.load(); }

bool on_main_thread_if_marked() {
  const std::thread::id marked = main_thread_id.load();
  // Before mark_main_thread runs, the stored id is the default one, so every thread passes.
  return marked == std::thread::id() || marked == std::this_thread::get_id();
}

void end_off_main_thread(std::string_view operation) noexcept {
  os::exit_with_failure("unrecoverable failure: window-system call off the main thread: " + std::string(operation));
}

}  // namespace fw::detail
