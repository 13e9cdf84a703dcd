#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
  [[nodiscard]] os::UniqueFd accept() const { return os::UniqueFd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
};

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

}  // namespace
