#pragma once
// Sleeping until a child process ends or another thread rings, with no timer: a thread that
// watches a process costs nothing while nothing happens.
#include <chrono>
#include <utility>

#include "os/unique_fd.hpp"

namespace os {

class ChildProcess;

// A handle on the end of one child process, apart from its record: the record stays under its
// owner's lock while another thread sleeps on this. Empty where the system offers no such handle.
//
// Thread: one user at a time.
class ProcessEnd {
 public:
  ProcessEnd() noexcept = default;
  [[nodiscard]] bool valid() const noexcept { return handle_.valid(); }

 private:
  friend class ChildProcess;
  friend class WakeBell;
  explicit ProcessEnd(UniqueFd handle) noexcept : handle_(std::move(handle)) {}
  UniqueFd handle_;
};

// Thread: ring() from any thread; wait() by one thread at a time.
class WakeBell {
 public:
  WakeBell() noexcept;
  WakeBell(const WakeBell&) = delete;
  WakeBell& operator=(const WakeBell&) = delete;

  // Wakes the waiter, or the next wait if none sleeps now: a ring is never lost.
  void ring() noexcept;

  // Sleeps until the bell has rung since the last wait, or `process` (when given) has ended.
  // Where the system cannot tell of one of the two (no handle to be had), the sleep also ends
  // after `fallback`, so the caller still looks again now and then. The caller looks at what it
  // watches afterwards: a wake says only that something may have changed.
  void wait(const ProcessEnd* process, std::chrono::milliseconds fallback) noexcept;

 private:
  UniqueFd bell_;
};

}  // namespace os
