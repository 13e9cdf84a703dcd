#pragma once
// Values that are only ever reached under their own lock: there is no way to the value that
// does not take the lock, so no caller can forget it.
//
// Thread: any. Each access holds the lock for as long as the function it runs.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace quilva {

template <class T>
class Guarded {
 public:
  // Runs `fn` on the value with the lock held and gives back what it returns.
  template <class Fn>
  decltype(auto) with_locked(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

// A guarded value whose changes a thread can wait for.
template <class T>
class Watched {
 public:
  // As Guarded::with_locked; afterwards every waiter looks at the value again.
  template <class Fn>
  decltype(auto) with_locked(Fn&& fn) {
    // Declared before the lock, so the waiters are woken once it is let go.
    const WakeWaiters wake{changed_};
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

  // Runs `look` on the value under the lock, now and after every change, until it gives an
  // answer (an engaged optional) or `deadline` passes; a last look is taken at the deadline.
  // The lock is not held between looks.
  template <class Look>
  auto wait_until(std::chrono::steady_clock::time_point deadline, Look look) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (auto answer = look(value_)) return answer;
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return look(value_);
    }
  }

 private:
  struct WakeWaiters {
    std::condition_variable& changed;
    ~WakeWaiters() { changed.notify_all(); }
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  T value_{};
};

}  // namespace quilva
