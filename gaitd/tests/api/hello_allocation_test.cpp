// The heap calls the daemon's side of a connection makes for one hello once
// the connection is warm, over a real Unix socket: none. The client's own
// are left out by counting them apart on its thread.
#include "server_test_peer.hpp"

#include "testing/allocation_count.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

namespace gaitd {
namespace {

// Sends the bytes and reads the replies of `reply_size` bytes in all into
// `buffer`, which has room for them: no heap call on the client's side.
bool round_trip(int fd, const std::string& request, std::string& buffer, std::size_t reply_size) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return false;
  }
  std::size_t got = 0;
  while (got < reply_size) {
    const ssize_t n = ::recv(fd, buffer.data() + got, buffer.size() - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return got == reply_size;
}

// `batch` hellos sent at once and their replies.
struct Hellos {
  std::string requests;
  std::string replies;
};

Hellos hellos(int batch) {
  Hellos out;
  for (int i = 0; i < batch; ++i) {
    out.requests += test::hello_request(7) + "\n";
    out.replies += test::hello_reply(7) + "\n";
  }
  return out;
}

constexpr int BURST = 32;

// One hello at a time, and hellos sent 32 at once, so that every read finds
// the next request there and the connection lets others run after each run
// of writes.
TEST(HelloAllocations, AWarmConnectionMakesNoHeapCallPerHello) {
  for (const int batch : {1, BURST}) {
    SCOPED_TRACE(batch);
    test::ServerRig rig({.threads = 1});
    test::LineClient client(rig.socket_path());
    const Hellos counted = hellos(batch);
    // Warm means every way a hello can take has been taken once: a client
    // quick enough to send the next hello before the daemon waits makes the
    // connection let the others run, as a burst always does, and the first
    // such turn on a worker makes the block the worker then keeps reusing.
    const Hellos burst = hellos(BURST);
    ASSERT_EQ(client.call(test::hello_request(7)), test::hello_reply(7));
    std::string buffer(burst.replies.size() + 64, '\0');
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(round_trip(client.fd(), counted.requests, buffer, counted.replies.size()));
      ASSERT_TRUE(round_trip(client.fd(), burst.requests, buffer, burst.replies.size()));
    }
    ASSERT_EQ(buffer.substr(0, burst.replies.size()), burst.replies);

    constexpr int HELLOS = 1024;
    const ::testing::AllocationCount count;
    for (int i = 0; i < HELLOS / batch; ++i) {
      ASSERT_TRUE(round_trip(client.fd(), counted.requests, buffer, counted.replies.size()));
    }
    const std::size_t daemon_side = count.since() - count.on_this_thread();
    EXPECT_EQ(daemon_side, 0u) << "over " << HELLOS << " hellos";
  }
}

}  // namespace
}  // namespace gaitd
