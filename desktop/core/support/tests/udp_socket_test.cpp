/*
 * Exchanges datagrams between the socket under test and plain loopback sockets that the test
 * drives by hand. The peer learns the socket's address from the first question and replies to it,
 * while a stranger's datagram to the same address must not arrive. Waits are bounded by a deadline
 * and a list of cancel watchers.
 */
#include "corvane/udp_socket.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::net {
namespace {

using Clock = std::chrono::steady_clock;

// A datagram socket on loopback that the test drives by hand.
struct LoopbackPeer {
  LoopbackPeer() {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname then reads back.
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
  }
  ~LoopbackPeer() { close(fd); }
  // The next datagram, and who sent it into `from`.
  std::string take(sockaddr_in& from) {
    // Blocks until a datagram comes. A failed receive gives "", the same as an empty datagram.
    char buffer[2048];
    socklen_t length = sizeof from;
    const ssize_t got =
        recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    return got < 0 ? "" : std::string(buffer, static_cast<std::size_t>(got));
  }
  void send_to(const sockaddr_in& to, std::string_view bytes) const {
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  int fd = -1;
  std::uint16_t port = 0;
};

struct UdpExchange : ::testing::Test {
  // A point in time far enough away that a test reaching it has gone wrong.
  Clock::time_point soon() const { return Clock::now() + std::chrono::seconds(30); }
  CancelWriter never;
  CancelWatcher quiet = never.watcher();
  LoopbackPeer printer;
};

TEST_F(UdpExchange, OnlyThePeersOwnDatagramsArrive) {
  auto socket = UdpSocket::connect("127.0.0.1", printer.port);
  ASSERT_TRUE(socket.has_value()) << socket.error().text;
  ASSERT_TRUE((*socket)->send("question", soon(), {&quiet}).has_value());
  // Filled in by take; both senders below need it to address the socket.
  sockaddr_in asker{};
  EXPECT_EQ(printer.take(asker), "question");
  EXPECT_EQ(ntohl(asker.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_NE(ntohs(asker.sin_port), 0);
  // Another port of the same host speaks first; the system drops it.
  LoopbackPeer stranger;
  stranger.send_to(asker, "stray");
  printer.send_to(asker, "answer!");
  // "answer!" has 7 bytes and the buffer takes 5, so the result is "answe" and a length of 5, not
  // an error.
  char buffer[5];
  const auto got = (*socket)->receive(buffer, soon(), {&quiet});
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(std::string(buffer, *got), "answe") << "cut at the buffer's end";
}

TEST_F(UdpExchange, AWaitEndsWithItsDeadlineOrItsSignal) {
  auto socket = UdpSocket::connect("127.0.0.1", printer.port);
  ASSERT_TRUE(socket.has_value()) << socket.error().text;
  char buffer[16];
  // The deadline has passed by the time the call looks at it, and nothing was sent, so the receive
  // times out at once.
  const auto late = (*socket)->receive(buffer, Clock::now(), {&quiet});
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().ending, Ending::timed_out);
  CancelWriter stop;
  const CancelWatcher stopped = stop.watcher();
  stop.cancel();
  // The second watcher is the cancelled one, and the deadline is still 30 seconds off.
  const auto cancelled = (*socket)->receive(buffer, soon(), {&quiet, &stopped});
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().ending, Ending::cancelled);
  EXPECT_EQ((*socket)->send("x", soon(), {&stopped}).error().ending, Ending::cancelled);
  // The host has to be a numeric address here; this name ends as failed.
  EXPECT_EQ(UdpSocket::connect("printer.local", 52700).error().ending, Ending::failed);
}

}  // namespace
}  // namespace corvane::net
