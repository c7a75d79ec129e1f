/*
 * Checks that a test LAN's inner side is reachable from outside at its private address. One thread
 * plays both ends: it opens the listener inside through run(), connects to it from outside, passes
 * a line across, tries loopback, then destroys the LAN and expects the network link to be gone.
 */
#include "corvane/testing/lan_namespace.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace corvane::testing {
namespace {

sockaddr_in address_of(const std::string& ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  return address;
}

TEST(LanNamespace, APeerInsideIsReachedAtItsPrivateAddressOnly) {
  auto lan = LanNamespace::create();
  // Only the missing permission skips the test; another error fails it below.
  if (!lan && lan.error().text == "not permitted") GTEST_SKIP() << "needs CAP_NET_ADMIN";
  ASSERT_TRUE(lan.has_value()) << lan.error().text;
  const std::string peer = (*lan)->peer_address();
  EXPECT_TRUE(peer.starts_with("10.")) << peer;

  // A printer listening inside, on its LAN address.
  const int listener = (*lan)->run([&] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = address_of(peer, 8899);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) return -1;
    return fd;
  });
  ASSERT_GE(listener, 0);

  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in target = address_of(peer, 8899);
  // The kernel completes the connection from the listen queue, so connect() returns before
  // accept() is called on the same thread.
  ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0) << std::strerror(errno);
  // The listener stays in the namespace where it was made, so it works here outside run().
  const int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(write(client, "M105\n", 5), 5);
  char received[5];
  ASSERT_EQ(read(accepted, received, 5), 5);
  EXPECT_EQ(std::string(received, 5), "M105\n");

  // The same port on this side's loopback has nobody.
  const int stray = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in loopback = address_of("127.0.0.1", 8899);
  EXPECT_NE(connect(stray, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback), 0);
  for (const int fd : {listener, client, accepted, stray}) close(fd);

  const std::string link = "/sys/class/net/cvh" + std::to_string(getpid());
  // Without this check, a wrong link name would make the last one pass.
  EXPECT_TRUE(std::filesystem::exists(link));
  lan->reset();
  EXPECT_FALSE(std::filesystem::exists(link));
}

}  // namespace
}  // namespace corvane::testing
