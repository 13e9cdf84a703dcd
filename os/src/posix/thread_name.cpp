/*
 * Names the calling thread with at most the name's first 15 bytes; the zeroed buffer supplies the
 * terminating zero.
 */
#include "os/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace os {

void name_current_thread(std::string_view name) noexcept {
  char buffer[16] = {};
  name.copy(buffer, sizeof buffer - 1);
  (void)::pthread_setname_np(::pthread_self(), buffer);
}

}  // namespace os
