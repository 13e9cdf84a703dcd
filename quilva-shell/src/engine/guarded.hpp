#pragma once
// Values that are only ever reached under their own lock: there is no way to the value that
// does not take the lock, so no caller can forget it.
//
// Thread: any. Each access holds the lock for as long as the function it runs.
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

}  // namespace quilva
