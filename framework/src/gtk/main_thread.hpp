#pragma once
// The one way across threads into the GTK loop, and the check that window and web-view calls
// stay on the loop's thread (framework/detail/main_thread.hpp says which thread that is).
//
// Thread: post_to_main from any thread; the rest as stated.
#include <functional>
#include <source_location>

#include "framework/detail/main_thread.hpp"

namespace fw::gtk {

using detail::mark_main_thread;
using detail::on_main_thread;

// Runs `fn` on the main thread, after everything posted before it (one GLib idle source per
// call at default priority; the closure is freed by the source's destroy notify, so a source
// that never runs because the loop ended frees it all the same).
void post_to_main(std::function<void()> fn);

}  // namespace fw::gtk

// Ends the process (exit code 101, a line naming the function) at a window or web-view call
// made off the loop's thread: such a call would race GTK, which is not thread-safe. On in every
// build; it costs one comparison.
#define FW_ASSERT_MAIN_THREAD()                       \
  (::fw::gtk::on_main_thread() ? static_cast<void>(0) \
                               : ::fw::detail::end_off_main_thread(std::source_location::current().function_name()))
