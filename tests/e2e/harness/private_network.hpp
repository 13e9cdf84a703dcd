#pragma once
// End-to-end test pages report to a fixed loopback port. Each test process gets a network
// namespace of its own, so that port is free in every test, whatever runs beside it.
#include <memory>

namespace e2e {

inline constexpr int kReportPort = 47011;

// Holds the fixed port for the life of the object: a private network namespace when the
// system allows one (entered by the calling process, so call it before any thread starts),
// otherwise a machine-wide lock that runs such tests one at a time.
class PortLease {
 public:
  static std::unique_ptr<PortLease> acquire();
  PortLease(const PortLease&) = delete;
  PortLease& operator=(const PortLease&) = delete;
  ~PortLease();
  [[nodiscard]] bool private_network() const { return lock_fd_ < 0; }

 private:
  PortLease() = default;
  int lock_fd_ = -1;
};

}  // namespace e2e
