#include "os/wake_bell.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace os {

WakeBell::WakeBell() noexcept : bell_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeBell::ring() noexcept {
  if (!bell_) return;
  const std::uint64_t one = 1;
  // Fails only when the counter is full, and then the bell is rung already.
  (void)!::write(bell_.get(), &one, sizeof one);
}

void WakeBell::wait(const ProcessEnd* process, std::chrono::milliseconds fallback) noexcept {
  std::array<pollfd, 2> watched{};
  nfds_t count = 0;
  if (bell_) watched[count++] = pollfd{bell_.get(), POLLIN, 0};
  const bool process_seen = process != nullptr && process->valid();
  if (process_seen) watched[count++] = pollfd{process->handle_.get(), POLLIN, 0};
  const bool told_of_all = bell_.valid() && (process == nullptr || process_seen);
  const int timeout = told_of_all ? -1 : static_cast<int>(fallback.count());
  while (::poll(watched.data(), count, timeout) < 0 && errno == EINTR) {
  }
  if (bell_) {
    std::uint64_t rung = 0;
    (void)!::read(bell_.get(), &rung, sizeof rung);  // resets the count; nothing there is fine
  }
}

}  // namespace os
