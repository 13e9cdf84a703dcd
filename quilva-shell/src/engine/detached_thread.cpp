/*
 * Runs a function on a new, never-joined thread, and reports false instead of throwing when no
 * thread can be started.
 */
#include "engine/detached_thread.hpp"

#include <system_error>
#include <thread>

namespace quilva {

bool start_detached_thread(std::function<void()> body) noexcept {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quilva
