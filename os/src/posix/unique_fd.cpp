#include "os/unique_fd.hpp"

#include <unistd.h>

namespace os {

void UniqueFd::reset(int fd) noexcept {
  // No retry on EINTR: on Linux the descriptor is gone whatever close() reports, and a second
  // close could hit a descriptor another thread has just been given.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace os
