#pragma once
// A daemon stand-in on a real Unix socket in a temporary folder for the
// client subcommands: it listens before the client starts, takes one
// connection, and does what the test says: keep the request line, answer,
// close, or stay silent until the client gives up.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "testing/temp_folder.hpp"

namespace gaitd_test {

inline sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

inline void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

inline std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::recv(fd, &c, 1, 0) == 1 && c != '\n') line.push_back(c);
  return line + "\n";
}

// Until the client closes its end.
inline void wait_for_close(int fd) {
  char buffer[256];
  while (::recv(fd, buffer, sizeof(buffer), 0) > 0) {
  }
}

class UnixPeer {
 public:
  using Act = std::function<void(int fd, UnixPeer& peer)>;

  explicit UnixPeer(Act act) : path_(folder_ / "gaitd.sock") {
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
  ~UnixPeer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  UnixPeer(const UnixPeer&) = delete;
  UnixPeer& operator=(const UnixPeer&) = delete;

  // Reads the request line, line feed included, and keeps it for `request()`.
  void take_request(int fd) { request_ = read_line(fd); }
  // Valid once the client has returned and the peer has seen the close.
  const std::string& request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  testing::TempFolder folder_{"unix-peer"};
  std::filesystem::path path_;
  int listener_ = -1;
  std::string request_;
  std::thread thread_;
};

// Reads the request and answers with `reply` as it stands.
inline UnixPeer::Act answering(std::string reply) {
  return [reply](int fd, UnixPeer& peer) {
    peer.take_request(fd);
    write_all(fd, reply);
  };
}

// Reads the request and says nothing until the client gives up.
inline UnixPeer::Act silent() {
  return [](int fd, UnixPeer& peer) {
    peer.take_request(fd);
    wait_for_close(fd);
  };
}

}  // namespace gaitd_test
