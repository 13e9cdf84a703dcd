#include "os/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace os {

Result<std::optional<InstanceLock>> InstanceLock::try_take(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
  if (!file) return fail(os_error_text("cannot open the instance lock", errno));
  // flock, not fcntl's record locks: those belong to the process, and any close of the file by
  // any thread of it would drop the lock.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return fail(os_error_text("cannot take the instance lock", errno));
  }
  return std::optional<InstanceLock>(InstanceLock(std::move(file)));
}

}  // namespace os
