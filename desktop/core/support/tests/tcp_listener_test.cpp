/*
 * Opens listeners on loopback and checks what accept hands over and how its waits end. A
 * hand-driven client connects first and sends only when told, so the test decides when the
 * accepted stream has something to read.
 */
#include "corvane/tcp_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::net {
namespace {

// A plain client socket connected to the listener, driven by hand.
struct Client {
  explicit Client(std::uint16_t port) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Succeeds before anyone calls accept, because the system queues the connection in the
    // listener's backlog. That lets one thread play both sides.
    connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Client() { close(fd); }
  int fd = -1;
  bool connected = false;
};

TEST(TcpListener, AcceptsWithThePeersAddressAndReadsWithinALimit) {
  auto listener = TcpListener::open("127.0.0.1", 8);
  ASSERT_TRUE(listener.has_value()) << listener.error().text;
  ASSERT_NE((*listener)->port(), 0);
  CancelWriter never;
  const CancelWatcher quiet = never.watcher();

  Client client((*listener)->port());
  ASSERT_TRUE(client.connected);
  auto accepted = (*listener)->accept({&quiet});
  ASSERT_TRUE(accepted.has_value()) << accepted.error().text;
  EXPECT_EQ(accepted->peer, "127.0.0.1");

  char buffer[16];
  // The client has sent nothing yet, so only the deadline, a point in time rather than a duration,
  // can end this read. The stream must stay usable: the next read gets "hi" from it.
  const auto silent = accepted->stream->read(
      buffer, {&quiet}, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().ending, Ending::timed_out);
  ASSERT_EQ(send(client.fd, "hi", 2, 0), 2);
  const auto got = accepted->stream->read(
      buffer, {&quiet}, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(std::string(buffer, *got), "hi");
}

TEST(TcpListener, ACancelEndsTheWaitAndAForeignAddressCannotBeListenedOn) {
  auto listener = TcpListener::open("127.0.0.1", 8);
  ASSERT_TRUE(listener.has_value());
  CancelWriter cancel;
  // Set before accept is called, and no client connects, so the signal alone ends the wait.
  cancel.cancel();
  const CancelWatcher cancelled = cancel.watcher();
  const auto waited = (*listener)->accept({&cancelled});
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().ending, Ending::cancelled);

  // A documentation address this machine should not have, an IPv6 address, and a name instead of a
  // numeric address.
  for (const char* address : {"192.0.2.77", "::1", "localhost"})
    EXPECT_FALSE(TcpListener::open(address, 8).has_value()) << address;
}

}  // namespace
}  // namespace corvane::net
