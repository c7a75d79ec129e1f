#pragma once
// The transport's own limit, the reference of the server benchmarks: a raw
// Unix-socket server that answers each request line with the hello reply's
// bytes, one thread per client, nothing parsed.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "hello_exchange.hpp"

namespace bench {

class UnixEcho {
 public:
  // Serves `path` from a thread of its own until the process ends.
  explicit UnixEcho(const std::filesystem::path& path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
      std::abort();
    }
    std::thread([listener = listener_] {
      for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::thread(serve, fd).detach();
      }
    }).detach();
  }

 private:
  static void serve(int fd) {
    char chunk[512];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      for (auto lines = std::count(chunk, chunk + n, '\n'); lines > 0; --lines) {
        ::send(fd, kHelloReply.data(), kHelloReply.size(), MSG_NOSIGNAL);
      }
    }
    ::close(fd);
  }

  int listener_ = -1;
};

}  // namespace bench
