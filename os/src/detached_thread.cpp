/*
 * Runs a body on a detached thread, reporting false instead of throwing when no thread can start.
 */
#include "os/detached_thread.hpp"

#include <system_error>
#include <thread>

namespace os {

bool start_detached_thread(std::move_only_function<void()> body) noexcept {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace os
