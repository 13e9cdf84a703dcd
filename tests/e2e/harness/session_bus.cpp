/*
 * Starts a private dbus-daemon and learns its address through a pipe. The daemon is told the write
 * end's descriptor number in --print-address and writes its address there, and start reads one
 * line from the read end.
 */
#include "harness/session_bus.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace e2e {

std::unique_ptr<SessionBus> SessionBus::start(const std::filesystem::path& output_dir) {
  std::unique_ptr<SessionBus> bus(new SessionBus());
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "cannot make a pipe for dbus-daemon";
    return nullptr;
  }
  // --nofork keeps the daemon (and so what it starts) in the group Process gives it.
  bus->daemon_ = Process::start(
      {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=" + std::to_string(fds[1])},
      clean_environment(), output_dir, "dbus-daemon");
  // The parent closes its copy of the write end right after the spawn, so the read sees end of
  // file at once, instead of waiting out the time-out, if the daemon exits without writing.
  close(fds[1]);
  auto address = read_line(fds[0], std::chrono::seconds(20));
  close(fds[0]);
  if (!address || address->empty()) {
    ADD_FAILURE() << "dbus-daemon did not report its address:\n" << bus->daemon_.stderr_text();
    return nullptr;
  }
  bus->address_ = *address;
  return bus;
}

SessionBus::~SessionBus() { daemon_.kill(); }

}  // namespace e2e
