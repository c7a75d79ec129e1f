/*
 * Plays a server on a Unix socket for a single client, along with small socket helpers for
 * scripted peers. A thread accepts one connection, runs the given act on it and closes it.
 */
#include "testing/unix_peer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace testing {

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and the last byte is never written, so the path stays terminated;
  // a longer path is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads byte by byte so that nothing after the newline is taken from the socket. The result ends
// in a newline even when the client closed early.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::recv(fd, &c, 1, 0) == 1 && c != '\n') line.push_back(c);
  return line + "\n";
}

void wait_for_close(int fd) {
  char buffer[256];
  while (::recv(fd, buffer, sizeof(buffer), 0) > 0) {
  }
}

UnixPeer::UnixPeer(Act act) : path_(folder_ / "gaitd.sock") {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = address_of(path_);
  EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(::listen(listener_, 4), 0);
  thread_ = std::thread([this, act = std::move(act)] {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    act(fd, *this);
    ::close(fd);
  });
}

// The join waits for the act to end, which requires that a client has connected.
UnixPeer::~UnixPeer() {
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

// Joining first means that the thread has finished with `request_`, so it needs no lock.
const std::string& UnixPeer::request() {
  if (thread_.joinable()) thread_.join();
  return request_;
}

UnixPeer::Act answering(std::string reply) {
  return [reply](int fd, UnixPeer& peer) {
    peer.take_request(fd);
    write_all(fd, reply);
  };
}

// Takes the request but never answers, holding the connection open until the client gives up.
UnixPeer::Act silent() {
  return [](int fd, UnixPeer& peer) {
    peer.take_request(fd);
    wait_for_close(fd);
  };
}

}  // namespace testing
