#pragma once
// A channel between processes of one user on this machine: a listener at a path (in a private
// folder, see private_folder.hpp) and the connections made to it. A listener takes connections
// of its own user only; the others are closed before anyone sees them.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "os/result.hpp"
#include "os/unique_fd.hpp"

namespace os {

// Whether a listener can be made at `path`: the system has room for short paths only.
[[nodiscard]] bool fits_local_channel(const std::filesystem::path& path) noexcept;

// One end of a connection. Sending and receiving never wait past the deadline they are given,
// and a peer that has gone away is an error, never a signal to the process.
//
// Thread: one sender and one receiver at a time; peer_closed() from any thread.
class LocalConnection {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Connects to the listener at `path`. Waits for it to take the connection into its queue for
  // at most `timeout` (not for it to accept): a listener that is gone, or whose queue is full,
  // fails the call at once.
  [[nodiscard]] static Result<LocalConnection> connect(const std::filesystem::path& path,
                                                       std::chrono::milliseconds timeout);

  // Sends all of `bytes` by `deadline`.
  [[nodiscard]] Status send_all(std::string_view bytes, Deadline deadline);
  // Receives exactly `size` bytes by `deadline`; fails when the peer closes its end first.
  [[nodiscard]] Result<std::string> receive_exact(std::size_t size, Deadline deadline);
  // Whether the peer has closed its end (or the connection broke), without waiting.
  [[nodiscard]] bool peer_closed() const noexcept;

 private:
  friend class LocalListener;
  explicit LocalConnection(UniqueFd socket) noexcept : socket_(std::move(socket)) {}
  UniqueFd socket_;
};

// Thread: accept() by one thread at a time; the listener may move between threads.
class LocalListener {
 public:
  // Listens at `path` with room for `queue` connections not yet accepted. The channel is open to
  // this user alone from its first moment. Whatever is at `path` is removed first: the caller
  // makes sure that no live listener is there (by holding an InstanceLock, say).
  [[nodiscard]] static Result<LocalListener> listen(const std::filesystem::path& path, int queue);

  // Waits for the next connection of a process of this user. Fails only when the listener can
  // take no more connections.
  [[nodiscard]] Result<LocalConnection> accept();

 private:
  explicit LocalListener(UniqueFd socket) noexcept : socket_(std::move(socket)) {}
  UniqueFd socket_;
};

}  // namespace os
