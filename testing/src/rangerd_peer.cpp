/*
 * Plays a line-based JSON server on a Unix socket in a temporary folder, and builds the replies
 * and frames such a server sends. One thread accepts connections in turn, reads and records the
 * request line of each, then hands the descriptor to the test's session. The session runs on that
 * thread, so the next client is served only after it returns.
 */
#include "testing/rangerd_peer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/unix_peer.hpp"

namespace testing {
namespace {

// Widens each element to a number before printing: the values 5 and 9 give `[5,9]`, and an empty
// vector gives `[]`.
template <class T>
std::string json_list(const std::vector<T>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(static_cast<unsigned>(values[i]));
  }
  return out + "]";
}

}  // namespace

RangerdPeer::RangerdPeer(Session session) : path_(folder_ / "tof.sock") {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = address_of(path_);
  EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(::listen(listener_, 4), 0);
  // The socket is listening before the thread starts, so a client may connect as soon as the
  // constructor returns.
  thread_ = std::thread([this, session = std::move(session)] {
    for (std::size_t index = 0;; ++index) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;  // shut down
      std::string request = read_line(fd);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      // Counted only after the request is stored, so a test that sees the count rise will find the
      // request as well.
      connections_.fetch_add(1);
      session(fd, index);
      ::close(fd);
    }
  });
}

// The shutdown makes the blocked accept fail, which ends the thread's loop; the descriptor is
// closed only after the join, when nothing uses it any more.
RangerdPeer::~RangerdPeer() {
  ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::vector<std::string> RangerdPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// `unavailable` is inserted as it stands, without JSON escaping, and the member is left out when
// it is empty.
std::string stream_reply(bool accepted, std::string_view unavailable) {
  std::string result = std::string(R"({"accepted":)") + (accepted ? "true" : "false") +
                       R"(,"sensor":"vl53l8cx","rows":8,"cols":8,"hz":15)";
  if (!unavailable.empty()) result += R"(,"unavailable":")" + std::string(unavailable) + "\"";
  return R"({"jsonrpc":"2.0","id":1,"result":)" + result + "}}\n";
}

// The line states 8 rows and 8 columns whatever the lengths of the lists, so a well-formed frame
// needs 64 values in each.
std::string frame_line(const std::vector<std::uint16_t>& distance_mm,
                       const std::vector<std::uint8_t>& status) {
  return R"({"jsonrpc":"2.0","method":"tof.frame","params":{"seq":1,"at_us":0,"t_ns":0,"rows":8,"cols":8,"distance_mm":)" +
         json_list(distance_mm) + R"(,"status":)" + json_list(status) + "}}\n";
}

}  // namespace testing
