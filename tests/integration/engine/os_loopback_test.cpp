/*
 * Tests the loopback helpers in os against real sockets: reserving a free port, connecting to it,
 * and sending and reading through a TcpStream. Listener opens a one-connection server on a port
 * the kernel picks. Each test runs the server side on a thread and the client side on the test
 * thread. The bounded-read cases form a table, and each row gives the peer's behaviour, the
 * ReadEnd it should cause and how many bytes should be kept.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "os/loopback.hpp"
#include "os/unique_fd.hpp"

namespace {

using namespace std::chrono_literals;

// A one-connection server on a reserved loopback port, run by the test.
struct Listener {
  os::UniqueFd fd;
  std::uint16_t port = 0;

  // The address keeps port zero, so bind lets the kernel choose a free port, and getsockname then
  // reads that port back into `port`.
  static Listener open() {
    Listener listener;
    listener.fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener.fd.get(), 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    listener.port = ntohs(address.sin_port);
    return listener;
  }
  [[nodiscard]] os::UniqueFd accept() const {
    return os::UniqueFd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
};

// Loops because recv may return fewer bytes than asked for. It stops early on close (0) or error
// (negative) and shrinks the string to what arrived, so a short result shows the peer ended first.
std::string receive_exactly(int fd, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, bytes.data() + got, size - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

TEST(ReservedPort, IsANonZeroPortThatNothingHoldsAfterwards) {
  auto port = os::reserve_loopback_port();
  ASSERT_TRUE(port.has_value()) << port.error();
  EXPECT_NE(*port, 0);

  // A second bind to the reserved port succeeding shows that reserve_loopback_port let go of its
  // socket rather than keeping the port held.
  os::UniqueFd again(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(again.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

TEST(LoopbackConnect, ToAPortNobodyListensOnFailsWithTheSystemText) {
  auto port = os::reserve_loopback_port();
  ASSERT_TRUE(port.has_value());
  auto stream = os::TcpStream::connect_loopback(*port, 300ms);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error(), "Connection refused (os error 111)");
}

TEST(LoopbackStream, SendsEverythingAndReadsUntilThePeerCloses) {
  Listener listener = Listener::open();
  const std::string request(256 * 1024, 'q');  // more than one send can take at once
  std::string seen_by_server;
  std::thread server([&] {
    os::UniqueFd connection = listener.accept();
    seen_by_server = receive_exactly(connection.get(), request.size());
    const std::string reply = "HTTP/1.1 200 OK\r\n\r\nfin";
    ::send(connection.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
  });

  // The server thread may not have reached accept yet, but the listen backlog queues this
  // connection until it does.
  auto stream = os::TcpStream::connect_loopback(listener.port, 300ms);
  ASSERT_TRUE(stream.has_value()) << stream.error();
  ASSERT_TRUE(stream->send_all(request));
  std::string reply;
  EXPECT_TRUE(stream->receive_until_close(reply));
  server.join();
  EXPECT_EQ(seen_by_server.size(), request.size());
  EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\n\r\nfin");
}

TEST(LoopbackStream, KeepsWhatArrivedWhenTheReceiveTimeOutEndsTheRead) {
  Listener listener = Listener::open();
  os::UniqueFd held;
  std::thread server([&] {
    // `held` outlives the thread, so the connection stays open and no close ever arrives. The
    // 100ms receive time-out then ends the read with an error, while the 17 bytes already read
    // must remain in `reply`.
    held = listener.accept();
    ::send(held.get(), "HTTP/1.1 200 OK\r\n", 17, MSG_NOSIGNAL);  // and the connection stays open
  });
  auto stream = os::TcpStream::connect_loopback(listener.port, 300ms);
  ASSERT_TRUE(stream.has_value()) << stream.error();
  ASSERT_TRUE(stream->set_receive_timeout(100ms));
  server.join();
  std::string reply;
  auto read = stream->receive_until_close(reply);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\n");
}

// What ends a bounded read, by what the peer does. The peer sends `head`, then `unit` every
// `pause` until it has sent `units` of them or the reader has gone, then closes (or, with
// `hold`, keeps the connection open and silent).
struct BoundedCase {
  const char* label;
  std::string head;
  std::string unit;
  std::chrono::milliseconds pause;
  int units;  // -1: without end
  bool hold;
  os::TcpStream::ReadEnd end;
  // kept.
  std::size_t kept;  // bytes in the reply afterwards (for a peer without end: at most this)
};

class BoundedRead : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(BoundedRead, EndsForTheFirstLimitThePeerMeets) {
  const auto& c = GetParam();
  constexpr std::size_t kLimit = 4096;
  Listener listener = Listener::open();
  std::thread server([&] {
    os::UniqueFd connection = listener.accept();
    auto send_text = [&](const std::string& text) {
      return ::send(connection.get(), text.data(), text.size(), MSG_NOSIGNAL) >= 0;
    };
    if (!send_text(c.head)) return;
    // With units < 0 the loop ends only when send fails after the reader closes. MSG_NOSIGNAL
    // makes that failure an error return instead of a SIGPIPE.
    for (int sent = 0; c.units < 0 || sent < c.units; ++sent) {
      if (!send_text(c.unit)) return;  // the reader has gone
      std::this_thread::sleep_for(c.pause);
    }
    if (c.hold) std::this_thread::sleep_for(1500ms);
  });

  std::string reply;
  std::optional<os::TcpStream::ReadEnd> end;
  {
    auto stream = os::TcpStream::connect_loopback(listener.port, 300ms);
    EXPECT_TRUE(stream.has_value()) << stream.error();
    // These are a 4096-byte cap, a 200ms quiet gap and an absolute deadline one second away;
    // whichever the peer meets first picks the ReadEnd.
    if (stream) end = stream->receive_bounded(reply, kLimit, 200ms, std::chrono::steady_clock::now() + 1s);
  }  // closed here, so a peer without end sees the reader gone
  server.join();
  EXPECT_EQ(end, c.end);
  // How much an endless peer gets in before the read ends depends on timing, so only an upper
  // bound is checked.
  if (c.units < 0) {
    EXPECT_LE(reply.size(), c.kept);
  } else {
    EXPECT_EQ(reply.size(), c.kept);
  }
  EXPECT_EQ(reply.substr(0, c.head.size()), c.head);
}

using End = os::TcpStream::ReadEnd;
// Worked numbers: a 19-byte head plus "ok" gives 21 before the close. A 17-byte head followed by
// 1500ms of silence passes the 200ms quiet gap. 1000-byte units reach 4096 long before the
// deadline. One byte every 20ms is never quiet for 200ms and gathers only about 50 bytes in one
// second, so the deadline ends that read.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedRead,
    ::testing::Values(BoundedCase{"peer_closes", "HTTP/1.1 200 OK\r\n\r\n", "ok", 0ms, 1, false, End::Closed, 21},
                      BoundedCase{"peer_falls_quiet", "HTTP/1.1 200 OK\r\n", "", 0ms, 0, true, End::Quiet, 17},
                      BoundedCase{"peer_sends_without_end", "HTTP/1.1 503\r\n\r\n", std::string(1000, 'x'), 0ms, -1,
                                  false, End::Limit, 4096},
                      BoundedCase{"peer_sends_a_byte_now_and_then", "HTTP/1.1 503\r\n\r\n", "x", 20ms, -1, false,
                                  End::Deadline, 4096}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
