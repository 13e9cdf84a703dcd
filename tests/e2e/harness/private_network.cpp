/*
 * Takes the report port by moving the process into a new network namespace with its loopback
 * brought up, or, when that fails, by holding an exclusive flock on a shared lock file.
 */
#include "harness/private_network.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace e2e {
namespace {

bool bring_loopback_up() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  close(fd);
  return ok;
}

}  // namespace

std::unique_ptr<PortLease> PortLease::acquire() {
  std::unique_ptr<PortLease> lease(new PortLease());
  if (unshare(CLONE_NEWNET) == 0 && bring_loopback_up()) return lease;
  // This is the fallback path: flock blocks until no other process holds the file, so tests that
  // share the host network take the port one at a time.
  lease->lock_fd_ = open("/tmp/quilva-e2e-report-port.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lease->lock_fd_ >= 0) flock(lease->lock_fd_, LOCK_EX);
  return lease;
}

PortLease::~PortLease() {
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock
}

}  // namespace e2e
