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

  // Runs `fn(value)` with the lock held and returns what it returns. Every other user of the
  // value waits meanwhile, so keep `fn` to a look, a change or a take. Within it, emit no
  // event and take no other lock: a listener, or a thread holding that lock, may be waiting
  // for this one. A holder that must wait for something outside the process (a child
  // process to end, say) says so where it does.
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
