#pragma once
// A private D-Bus session bus for one test's desktop session. Without one, GLib starts a bus of
// its own for the first program that asks (through dbus-launch, detached from everything the
// test owns), and the accessibility bus that WebKit asks for hangs off that bus: both outlive
// the test. This bus runs in a process group of its own; the services it starts on demand stay
// in that group, so ending the group ends them with the bus.
#include <filesystem>
#include <memory>
#include <string>

#include "harness/process.hpp"

namespace e2e {

class SessionBus {
 public:
  // Starts the bus and waits for its address; fails the calling test and returns null when it
  // cannot be started.
  static std::unique_ptr<SessionBus> start(const std::filesystem::path& output_dir);
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  ~SessionBus();  // ends the bus and every service it started

  // The value for DBUS_SESSION_BUS_ADDRESS.
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] pid_t process_group() const { return daemon_.pid(); }

 private:
  SessionBus() = default;
  std::string address_;
  Process daemon_;
};

}  // namespace e2e
