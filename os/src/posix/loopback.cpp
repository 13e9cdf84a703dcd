/*
 * TCP on the loopback address: picking a free port, connecting within a time-out, and sending and
 * receiving. Connects run non-blocking so the time-out can be kept, then the socket goes back to
 * blocking for send_all and receive_until_close; receive_bounded waits with poll so it can also
 * stop on a limit, a quiet gap or a deadline.
 */
#include "os/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace os {
namespace {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Result<UniqueFd> tcp_socket(int extra_flags) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | extra_flags, 0));
  if (!fd) return fail(os_error_text(errno));
  return fd;
}

// Waits until a non-blocking connect has finished, for at most `timeout`; then gives its outcome.
Status finish_connect(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Rounded up, so 0.3 ms left waits 1 ms rather than 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail(os_error_text(ETIMEDOUT));
    pollfd waiting{fd, POLLOUT, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (ready == 0) return fail(os_error_text(ETIMEDOUT));
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(os_error_text(errno));
    if (error != 0) return fail(os_error_text(error));
    return {};
  }
}

// Blocking after connect, so plain sends and receives wait as long as they need.
Status make_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

// Reads back the port the system chose for a loopback listener; the listener closes on return,
// leaving that port unbound.
Result<std::uint16_t> reserve_loopback_port() {
  auto listener = tcp_socket(0);
  if (!listener) return fail(listener.error());
  sockaddr_in address = loopback_address(0);
  if (::bind(listener->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail(os_error_text(errno));
  if (::listen(listener->get(), 1) != 0) return fail(os_error_text(errno));
  socklen_t length = sizeof address;
  if (::getsockname(listener->get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return fail(os_error_text(errno));
  return ntohs(address.sin_port);
}

Result<TcpStream> TcpStream::connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  auto socket = tcp_socket(SOCK_NONBLOCK);
  if (!socket) return fail(socket.error());
  const sockaddr_in address = loopback_address(port);
  if (::connect(socket->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // EINTR on a non-blocking connect also leaves it going on in the background.
    if (errno != EINPROGRESS && errno != EINTR) return fail(os_error_text(errno));
    // Only a connect still under way waits; one that finished at once goes straight on.
    if (auto done = finish_connect(socket->get(), timeout); !done) return fail(done.error());
  }
  if (auto blocking = make_blocking(socket->get()); !blocking) return fail(blocking.error());
  return TcpStream(std::move(*socket));
}

Status TcpStream::set_receive_timeout(std::chrono::milliseconds timeout) {
  timeval value{};
  // For example 2500 ms becomes 2 s and 500000 µs.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  // A blocking recv then fails with EAGAIN after the time-out, which receive_until_close reports
  // as an error.
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return fail(os_error_text(errno));
  return {};
}

Status TcpStream::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone away is an error to report, not a SIGPIPE.
    ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Status TcpStream::receive_until_close(std::string& out) {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    // recv returning 0 is the orderly close and ends with success; on an error, bytes read so far
    // stay in out.
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

// Reads into out until it holds limit bytes, the peer closes, nothing arrives for quiet, the
// deadline passes or a call fails, and says which.
TcpStream::ReadEnd TcpStream::receive_bounded(std::string& out, std::size_t limit, std::chrono::milliseconds quiet,
                                              std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  char buffer[4096];
  for (;;) {
    if (out.size() >= limit) return ReadEnd::Limit;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ReadEnd::Deadline;
    // poll, not the socket's receive time-out: the wait must also end at the deadline.
    pollfd waiting{fd_.get(), POLLIN, 0};
    // Waits the shorter of quiet and what is left: quiet 200 ms with 50 ms left waits 50 ms.
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min(left, quiet).count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReadEnd::Failed;
    }
    // When the wait was cut to the deadline the deadline ended it, else the quiet gap did; with 50
    // ms left and quiet 200 ms this is Deadline.
    if (ready == 0) return left <= quiet ? ReadEnd::Deadline : ReadEnd::Quiet;
    // Asks for no more than limit minus what out holds, so out stops at limit exactly: limit 10000
    // with 9000 held reads at most 1000.
    const ssize_t got = ::recv(fd_.get(), buffer, std::min(sizeof buffer, limit - out.size()), 0);
    if (got == 0) return ReadEnd::Closed;
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadEnd::Failed;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace os
