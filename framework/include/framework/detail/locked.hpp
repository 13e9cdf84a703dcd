#pragma once
// A value that is only ever touched under its own mutex: the only way in is with_locked, so a
// read or a change without the lock does not compile.
//
// Thread: any.
#include <mutex>
#include <utility>

namespace fw::detail {

template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Runs `fn(value)` with the lock held and returns what it returns. Keep `fn` short: no
  // other lock, no event emission, no waiting.
  template <class Fn>
  decltype(auto) with_locked(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }
  template <class Fn>
  decltype(auto) with_locked(Fn&& fn) const {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(std::as_const(value_));
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace fw::detail
