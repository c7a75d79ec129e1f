/*
 * Sends messages through the rpc write functions into one end of a Unix socket pair and compares
 * the raw bytes read at the other end. The fixture opens a fresh pair for each test and closes
 * what is still open afterwards. Short lines are written and read in turn on one thread; the long
 * line needs a second thread that reads while the write is in progress.
 */
#include <rpc/lines.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  std::string read_some() {
    char buf[4096];
    ssize_t n = ::read(fds_[1], buf, sizeof buf);
    return n > 0 ? std::string(buf, n) : std::string();
  }
  // A value of -1 means nothing to close, which covers both a failed socketpair and an end the
  // test closed itself.
  int fds_[2] = {-1, -1};
};

TEST_F(SocketPair, EachWriterPutsOneLine) {
  ASSERT_TRUE(rpc::write_response(
      fds_[0],
      rpc::Response::failure(std::nullopt, rpc::Error::invalid_request("request too large"))));
  EXPECT_EQ(read_some(),
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"request too "
            "large\"}}\n");
  ASSERT_TRUE(rpc::write_result(fds_[0], rpc::Id::text("a7"),
                                json::Value(json::Object{{"b", 1}, {"a", 0.1}})));
  EXPECT_EQ(read_some(), "{\"jsonrpc\":\"2.0\",\"id\":\"a7\",\"result\":{\"a\":0.1,\"b\":1}}\n");
  ASSERT_TRUE(rpc::write_request(
      fds_[0], rpc::Request{"2.0", std::nullopt, "robot.state", json::Value(json::Object{})}));
  EXPECT_EQ(read_some(), "{\"jsonrpc\":\"2.0\",\"method\":\"robot.state\",\"params\":{}}\n");
  ASSERT_TRUE(rpc::write_value(fds_[0], json::Value(json::Array{1e-7, nullptr})));
  EXPECT_EQ(read_some(), "[1e-7,null]\n");
}

TEST_F(SocketPair, LongLinesAreWrittenWhole) {
  std::string text(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    // The line is the text plus two quotes and a newline: 1048576 + 3 bytes. Without this
    // concurrent reader a blocking write would wait as soon as the socket buffer filled.
    while (got.size() < text.size() + 3) {
      ssize_t n = ::read(fds_[1], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, n);
    }
  });
  ASSERT_TRUE(rpc::write_value(fds_[0], json::Value(text)));
  reader.join();
  EXPECT_EQ(got, "\"" + text + "\"\n");
}

TEST_F(SocketPair, APeerGoneAwayIsAnError) {
  ::close(fds_[1]);
  // Keeps TearDown from closing the same descriptor number twice.
  fds_[1] = -1;
  auto r = rpc::write_value(fds_[0], json::Value(1));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().text.empty());
}

}  // namespace
