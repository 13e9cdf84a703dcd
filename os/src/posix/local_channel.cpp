/*
 * Connects and listens on Unix stream sockets named by a file path. Every send and receive is a
 * non-blocking call, and waiting goes through poll up to a deadline, so a stalled peer costs at
 * most the time given. The listener keeps the socket file owner-only from binding on and hands out
 * only peers of the same user.
 */
#include "os/local_channel.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

// Copies at most sun_path's size less one byte, and the zeroed address keeps the final NUL;
// callers check fits_local_channel first, so nothing is cut.
sockaddr_un channel_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// Waits until `fd` is ready for `events` or `deadline` passes; false on the time-out or an error.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero-time polls.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd, events, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

std::string timed_out() { return os_error_text(ETIMEDOUT); }

}  // namespace

bool fits_local_channel(const std::filesystem::path& path) noexcept {
  // The path needs room for its NUL: with Linux's 108-byte sun_path, 107 bytes fit and 108 do not.
  return path.native().size() < sizeof(sockaddr_un::sun_path);
}

Result<LocalConnection> LocalConnection::connect(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  if (!fits_local_channel(path)) return fail(os_error_text(ENAMETOOLONG));
  // Non-blocking: a listener that takes no connections (stopped, or its queue full) answers
  // at once instead of holding the caller.
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return fail(os_error_text(errno));
  const auto address = channel_address(path);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
    return LocalConnection(std::move(socket));
  // EINPROGRESS means the connect goes on in the background; any other error fails at once.
  if (errno != EINPROGRESS) return fail(os_error_text(errno));
  if (!wait_ready(socket.get(), POLLOUT, Clock::now() + timeout)) return fail(timed_out());
  int error = 0;
  socklen_t length = sizeof(error);
  // SO_ERROR holds the outcome of that background connect.
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(os_error_text(errno));
  if (error != 0) return fail(os_error_text(error));
  return LocalConnection(std::move(socket));
}

Status LocalConnection::send_all(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a gone peer into EPIPE instead of SIGPIPE; MSG_DONTWAIT keeps the call
    // from blocking whatever the socket's mode, so only wait_ready waits and the deadline holds.
    const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_ready(socket_.get(), POLLOUT, deadline)) continue;
      return fail(timed_out());
    }
    // send returning 0 for a non-empty buffer is taken as a broken channel.
    return fail(os_error_text(sent < 0 ? errno : EPIPE));
  }
  return {};
}

Result<std::string> LocalConnection::receive_exact(std::size_t size, Deadline deadline) {
  // A size of zero returns an empty string without touching the socket.
  std::string bytes(size, '\0');
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got = ::recv(socket_.get(), bytes.data() + have, size - have, MSG_DONTWAIT);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
      continue;
    }
    // A close before size bytes arrive is a failure, never a short result.
    if (got == 0) return fail("the other end closed the channel");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (wait_ready(socket_.get(), POLLIN, deadline)) continue;
      return fail(timed_out());
    }
    return fail(os_error_text(errno));
  }
  return bytes;
}

bool LocalConnection::peer_closed() const noexcept {
  // A zero time-out answers at once whether the peer shut down or failed, without reading its
  // data; mere readable data gives false.
  pollfd check{socket_.get(), POLLRDHUP, 0};
  return ::poll(&check, 1, 0) > 0 && (check.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

Result<LocalListener> LocalListener::listen(const std::filesystem::path& path, int queue) {
  if (!fits_local_channel(path)) return fail(os_error_text(ENAMETOOLONG));
  (void)::unlink(path.c_str());
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return fail(os_error_text("cannot create the channel", errno));
  // The channel's file takes the socket's mode (less the process's mask) when it is bound, so
  // it is this user's alone from its first moment, without touching the mask that other
  // threads make files under.
  if (::fchmod(socket.get(), S_IRUSR | S_IWUSR) != 0) return fail(os_error_text("cannot protect the channel", errno));
  const auto address = channel_address(path);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    return fail(os_error_text("cannot bind the channel", errno));
  if (::listen(socket.get(), queue) != 0) return fail(os_error_text("cannot listen on the channel", errno));
  return LocalListener(std::move(socket));
}

Result<LocalConnection> LocalListener::accept() {
  for (;;) {
    UniqueFd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) {
      // ECONNABORTED means a peer gave up before it was taken; the loop waits for the next.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return fail(os_error_text(errno));
    }
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // A peer of another user, or whose credentials cannot be read, is closed as peer leaves scope,
    // and the loop accepts again.
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::getuid())
      return LocalConnection(std::move(peer));
  }
}

}  // namespace os
