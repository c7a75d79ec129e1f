// Many clients at once, and clients that misbehave, against one daemon.
#include "server_test_peer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace gaitd {
namespace {

using test::hello_reply;
using test::hello_request;
using test::LineClient;
using test::ServerRig;
using testing::eventually;

#if defined(__SANITIZE_THREAD__)
constexpr int kCallsPerClient = 50;  // the race detector is slow, not the server
#else
constexpr int kCallsPerClient = 1000;
#endif

// Resident memory of this process, in kB.
long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

TEST(ConnectionStress, TwoHundredClientsAllGetTheirAnswers) {
  ServerRig rig({.threads = 8});
  constexpr int kClients = 200;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      LineClient client(rig.socket_path(), std::chrono::seconds(60));
      for (int i = 0; i < kCallsPerClient; ++i) {
        const int id = c * kCallsPerClient + i;
        if (client.call(hello_request(id)) != hello_reply(id)) {
          ADD_FAILURE() << "client " << c << " call " << i;
          return;
        }
        answered.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(answered.load(), kClients * kCallsPerClient);
}

TEST(ConnectionStress, EndlessLineKeepsMemoryBoundedAndOthersServed) {
  ServerRig rig;
  const long before = resident_kb();
  std::atomic<long> peak{before};
  std::atomic<bool> flooding{true};

  std::thread flood([&] {
    LineClient client(rig.socket_path(), std::chrono::seconds(60));
    const std::string chunk(1 << 20, 'x');
    for (int mb = 0; mb < 100; ++mb) {
      client.send(chunk);
      long now = resident_kb();
      long seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
    }
    client.send("\n");
    EXPECT_EQ(
        client.read_line(),
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"request too large"}})");
    EXPECT_EQ(client.call(hello_request(1)), hello_reply(1));
    flooding.store(false);
  });

  std::vector<std::thread> others;
  for (int c = 0; c < 4; ++c) {
    others.emplace_back([&, c] {
      LineClient client(rig.socket_path(), std::chrono::seconds(60));
      int id = c * 1'000'000;
      do {
        ASSERT_EQ(client.call(hello_request(id)), hello_reply(id));
        ++id;
      } while (flooding.load());
    });
  }
  flood.join();
  for (auto& other : others) other.join();
    // 100 MB went through; far less than that may stay behind. AddressSanitizer
    // keeps freed blocks in quarantine, so resident memory says nothing there.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peak.load() - before, 32 * 1024) << "kB above the start";
#endif
}

TEST(ConnectionStress, RandomBytesAndCutLinesNeverHurtTheServer) {
  ServerRig rig;
  std::mt19937 random(20261217);
  const std::vector<std::string> pieces = {
      hello_request(1),
      R"({"jsonrpc":"2.0","id":2,"method":"robot.subscribe","params":{"hz":5}})",
      R"({"jsonrpc":"2.0","id":3,"method":"robot.rawSubscribe"})",
      R"({"jsonrpc":"2.0","method":"robot.move","params":{"vx":1e308}})",
      R"({"jsonrpc":"2.0","id":4,"method":"robot.startupSubscribe"})",
      R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[)",
      "\r\n",
      "\n",
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < 32; ++c) {
    const unsigned seed = random();
    clients.emplace_back([&rig, &pieces, seed] {
      std::mt19937 bytes(seed);
      LineClient client(rig.socket_path(), std::chrono::seconds(30));
      std::string sent;
      for (int i = 0; i < 200; ++i) {
        if (bytes() % 3 == 0) {
          const std::string& piece = pieces[bytes() % pieces.size()];
          sent += piece.substr(0, bytes() % (piece.size() + 1));
        } else {
          for (unsigned n = bytes() % 64; n > 0; --n) sent.push_back(static_cast<char>(bytes()));
        }
        if (bytes() % 4 == 0) sent.push_back('\n');
      }
      // The daemon may close first (bad UTF-8, a stream ended by input); a
      // refused send is fine then.
      ::send(client.fd(), sent.data(), sent.size(), MSG_NOSIGNAL);
      client.shutdown_write();
      client.wait_closed();
    });
  }
  for (auto& client : clients) client.join();
  LineClient after(rig.socket_path());
  EXPECT_EQ(after.call(hello_request(7)), hello_reply(7));
}

// Replies that fit the socket's buffer go out without a trip through the
// event loop; a client that keeps both directions busy must still let the
// others on its worker through.
TEST(ConnectionStress, FloodingSubscriberLeavesItsWorkerToOthers) {
  ServerRig rig({.threads = 1});
  LineClient flooder(rig.socket_path(), std::chrono::seconds(30));
  // A subscriber reads without waiting, the path that could keep the worker.
  flooder.send_line(R"({"jsonrpc":"2.0","id":0,"method":"robot.subscribe","params":{"hz":1}})");
  ASSERT_TRUE(flooder.read_line());

  std::atomic<bool> flooding{true};
  std::atomic<long> replies{0};
  std::thread writer([&] {
    std::string batch;
    for (int i = 1; i <= 1000; ++i) batch += hello_request(i) + "\n";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (flooding.load() && std::chrono::steady_clock::now() < give_up) {
      if (::send(flooder.fd(), batch.data(), batch.size(), MSG_NOSIGNAL) < 0) return;
    }
  });
  std::thread reader([&] {
    char chunk[65536];
    while (flooding.load()) {
      const ssize_t n = ::recv(flooder.fd(), chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0) return;
      if (n > 0) replies.fetch_add(std::count(chunk, chunk + n, '\n'));
    }
  });
  const bool flooded = eventually([&] { return replies.load() > 5000; }, std::chrono::seconds(20));
  EXPECT_TRUE(flooded);
  if (flooded) {
    // Well within the flood's 20 seconds.
    LineClient other(rig.socket_path(), std::chrono::seconds(10));
    EXPECT_EQ(other.call(hello_request(7)), hello_reply(7));
  }
  flooding.store(false);
  ::shutdown(flooder.fd(), SHUT_RDWR);
  writer.join();
  reader.join();
}

// Lines that need no answer are read without a trip through the event loop
// too: a client that sends nothing but notifications, faster than they are
// read, must still let the others on its worker through, whether it
// subscribed or not.
TEST(ConnectionStress, ClientSendingOnlyNotificationsLeavesItsWorkerToOthers) {
  for (const bool subscribed : {false, true}) {
    SCOPED_TRACE(subscribed ? "subscribed" : "plain");
    ServerRig rig({.threads = 1});
    LineClient flooder(rig.socket_path(), std::chrono::seconds(30));
    if (subscribed) {
      flooder.send_line(R"({"jsonrpc":"2.0","id":0,"method":"robot.subscribe","params":{"hz":1}})");
      ASSERT_TRUE(flooder.read_line());
    }
    std::atomic<bool> flooding{true};
    std::atomic<long> sent{0};
    std::thread writer([&] {
      const std::string line = std::string(R"({"jsonrpc":"2.0","method":"no.such"})") + "\n";
      std::string batch;
      while (batch.size() < (1 << 16)) batch += line;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (flooding.load() && std::chrono::steady_clock::now() < give_up) {
        const ssize_t n = ::send(flooder.fd(), batch.data(), batch.size(), MSG_NOSIGNAL);
        if (n < 0) return;
        sent.fetch_add(n);
      }
    });
    // The flood is well under way: the worker is reading it.
    EXPECT_TRUE(eventually([&] { return sent.load() > (8 << 20); }, std::chrono::seconds(20)));
    LineClient other(rig.socket_path(), std::chrono::seconds(10));
    EXPECT_EQ(other.call(hello_request(7)), hello_reply(7));
    flooding.store(false);
    ::shutdown(flooder.fd(), SHUT_RDWR);
    writer.join();
  }
}

}  // namespace
}  // namespace gaitd
