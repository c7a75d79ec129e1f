/*
 * Keeps two connections per socket: one subscribes and is read, the other is written with what the
 * other robots sang. A reader thread per robot turns beacon lines into notifications and writes
 * them to the others. Several readers can target one robot at the same moment, so writes go
 * through a lock per target. Teardown must end the reads before the threads are joined, and close
 * descriptors last.
 */
#pragma once
// What links singing robots, for the tests: it subscribes to each daemon's
// chorale beacons and hands every beacon to the other daemons as a
// `chorale.heard` notification, at once (age 0).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.hpp"
#include "rpc/chorale_records.hpp"
#include "rpc/envelope.hpp"
#include "rpc/method.hpp"
#include "testing/unix_peer.hpp"

namespace gaitd_test {

inline int connect_to(const std::filesystem::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = testing::address_of(socket);
  // One attempt without a retry, so the daemon must already be listening on the socket.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class ChoraleRelay {
 public:
  explicit ChoraleRelay(const std::vector<std::filesystem::path>& sockets) {
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      heard_.push_back(connect_to(sockets[i]));
      beacons_.push_back(connect_to(sockets[i]));
      testing::write_all(beacons_.back(), R"({"jsonrpc":"2.0","id":1,"method":"chorale.subscribe"})"
                                          "\n");
    }
    // Threads start in a second loop because carry walks heard_ by its size, and push_back must
    // not move the vector meanwhile.
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      threads_.emplace_back([this, i] { carry(i); });
    }
  }
  ~ChoraleRelay() {
    // Shutdown wakes a blocked read while the descriptor stays valid. Closing first could let its
    // number be reused under a thread still reading.
    for (const int fd : beacons_) ::shutdown(fd, SHUT_RDWR);
    for (auto& thread : threads_) thread.join();
    for (const int fd : beacons_) ::close(fd);
    for (const int fd : heard_) ::close(fd);
  }
  ChoraleRelay(const ChoraleRelay&) = delete;
  ChoraleRelay& operator=(const ChoraleRelay&) = delete;

 private:
  // Reports to one robot go out whole under that robot's lock.
  void carry(std::size_t from) {
    testing::read_line(beacons_[from]);  // the subscribe result
    for (;;) {
      const std::string line = testing::read_line(beacons_[from]);
      if (line == "\n") return;
      const auto request = rpc::Request::read(line);
      if (!request || request->method != "chorale.beacon" || !request->params) continue;
      const auto advert = json::read_value<rpc::ChoraleAdvertise>(*request->params);
      if (!advert || !advert->beacon) continue;
      // The sender is named by its position in the socket list, so the second socket is heard as
      // "robot-1".
      const rpc::ChoraleHeard heard{*advert->beacon, "robot-" + std::to_string(from), 0};
      const std::string out =
          rpc::Method::of<rpc::MethodId::chorale_heard>(heard).to_notification().write() + "\n";
      for (std::size_t to = 0; to < heard_.size(); ++to) {
        if (to != from) send_locked(to, out);
      }
    }
  }
  void send_locked(std::size_t to, const std::string& line) {
    std::lock_guard lock(*locks_[to]);
    testing::write_all(heard_[to], line);
  }

  std::vector<int> heard_;
  std::vector<int> beacons_;
  // A mutex cannot be moved, hence the pointers. Eight are made whatever the socket count, so a
  // target index must stay below 8.
  std::vector<std::unique_ptr<std::mutex>> locks_ = [] {
    std::vector<std::unique_ptr<std::mutex>> locks;
    for (int i = 0; i < 8; ++i) locks.push_back(std::make_unique<std::mutex>());
    return locks;
  }();
  std::vector<std::thread> threads_;
};

}  // namespace gaitd_test
