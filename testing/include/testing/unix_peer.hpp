#pragma once
// A daemon stand-in on a real Unix socket in a temporary folder, for the
// tests of clients (the daemon's client subcommands, the terminal tool): it
// listens before the client starts, takes one connection on a thread of its
// own, and does what the test says: keep the request line, answer, close, or
// stay silent until the client gives up.
#include <sys/un.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "testing/temp_folder.hpp"

namespace testing {

sockaddr_un address_of(const std::filesystem::path& path);
// Sends all of `bytes`, or as much as the other end takes before it closes.
void write_all(int fd, std::string_view bytes);
// One line, line feed included (added when the other end closed first).
std::string read_line(int fd);
// Until the other end closes.
void wait_for_close(int fd);

class UnixPeer {
 public:
  using Act = std::function<void(int fd, UnixPeer& peer)>;

  explicit UnixPeer(Act act);
  ~UnixPeer();
  UnixPeer(const UnixPeer&) = delete;
  UnixPeer& operator=(const UnixPeer&) = delete;

  // Reads the request line, line feed included, and keeps it for `request()`.
  void take_request(int fd) { request_ = read_line(fd); }
  // Valid once the client has returned and the peer has seen the close.
  const std::string& request();
  const std::filesystem::path& path() const { return path_; }

 private:
  TempFolder folder_{"unix-peer"};
  std::filesystem::path path_;
  int listener_ = -1;
  std::string request_;
  std::thread thread_;
};

// Reads the request and answers with `reply` as it stands.
UnixPeer::Act answering(std::string reply);
// Reads the request and says nothing until the client gives up.
UnixPeer::Act silent();

}  // namespace testing
