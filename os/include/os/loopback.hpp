#pragma once
// Plain TCP on the IPv4 loopback interface: reserving a free port, and a client connection
// that is written once and read to its end.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "os/result.hpp"
#include "os/unique_fd.hpp"

namespace os {

// Binds a listener to 127.0.0.1:0, reads the port the system chose and closes the listener
// again; nothing holds the port afterwards.
[[nodiscard]] Result<std::uint16_t> reserve_loopback_port();

// A connected client socket to 127.0.0.1.
//
// Thread: one user at a time.
class TcpStream {
 public:
  // Connects to 127.0.0.1:`port`, giving up after `timeout`.
  [[nodiscard]] static Result<TcpStream> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout);

  // Every later receive fails once it has waited `timeout` with nothing arriving.
  [[nodiscard]] Status set_receive_timeout(std::chrono::milliseconds timeout);
  // Sends all of `bytes`, going on after partial sends and interruptions.
  [[nodiscard]] Status send_all(std::string_view bytes);
  // Appends what arrives to `out` until the peer closes the connection (success) or a receive
  // fails (its error; what was read before stays in `out`).
  [[nodiscard]] Status receive_until_close(std::string& out);

  // Why a bounded read ended.
  enum class ReadEnd { Closed, Limit, Quiet, Deadline, Failed };
  // Appends what arrives to `out` until the peer closes the connection, `out` holds `limit`
  // bytes, nothing arrives for `quiet`, `deadline` passes, or a receive fails, and says which;
  // what was read stays in `out` in every case. Neither a peer that never stops sending nor
  // one that sends a byte now and then can keep it reading past `deadline` or `limit`.
  [[nodiscard]] ReadEnd receive_bounded(std::string& out, std::size_t limit, std::chrono::milliseconds quiet,
                                        std::chrono::steady_clock::time_point deadline);

  [[nodiscard]] int fd() const noexcept { return fd_.get(); }

 private:
  explicit TcpStream(UniqueFd fd) noexcept : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace os
