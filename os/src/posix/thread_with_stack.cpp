/*
 * Runs a function to completion on a new thread with a chosen stack size, blocking the caller
 * until that thread ends and turning any pthread error code into a failure.
 */
#include "os/thread_with_stack.hpp"

#include <limits.h>
#include <pthread.h>

#include <algorithm>

namespace os {
namespace {

void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  int error = ::pthread_attr_init(&attributes);
  if (error != 0) return fail(os_error_text(error));
  // Below the system's least stack the size would be refused, not rounded up.
  const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  error = ::pthread_attr_setstacksize(&attributes, std::max(stack_bytes, least));
  pthread_t thread{};
  // The work is handed over by address; the join below keeps the caller's function alive while the
  // thread uses it.
  if (error == 0) error = ::pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work));
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return fail(os_error_text(error));
  error = ::pthread_join(thread, nullptr);
  if (error != 0) return fail(os_error_text(error));
  return {};
}

}  // namespace os
