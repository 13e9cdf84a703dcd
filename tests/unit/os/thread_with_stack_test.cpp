#include "os/thread_with_stack.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <thread>

namespace {

// The work runs on a thread of its own, with at least the stack asked for, and has finished
// when the call returns.
TEST(OsThreadWithStack, RunsTheWorkOnAThreadWithTheStackAskedForAndWaitsForIt) {
  for (std::size_t asked :
       {std::size_t{1}, std::size_t{256} * 1024, std::size_t{8} * 1024 * 1024, std::size_t{64} * 1024 * 1024}) {
    SCOPED_TRACE(asked);
    std::thread::id ran_on;
    std::size_t stack = 0;
    const auto ran = os::run_on_thread_with_stack(asked, [&] {
      ran_on = std::this_thread::get_id();
      pthread_attr_t attributes;
      if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &stack);
        ::pthread_attr_destroy(&attributes);
      }
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_NE(ran_on, std::thread::id());
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_GE(stack, asked);
  }
}

}  // namespace
