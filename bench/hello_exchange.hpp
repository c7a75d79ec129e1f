#pragma once
// The hello exchange the server benchmarks time, and a blocking client for
// it: the request line, the daemon's exact reply, connecting to a Unix
// socket and one round trip.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace bench {

inline const std::string kHelloRequest =
    R"({"jsonrpc":"2.0","id":1,"method":"hello","params":{"api_version":40}})"
    "\n";
inline const std::string kHelloReply =
    R"({"jsonrpc":"2.0","id":1,"result":{"api_version":40,"daemon_version":"0.15.1","revision":null}})"
    "\n";

// A connected descriptor, or -1.
inline int connect_to(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the request and reads until a reply of the expected length has come.
inline bool round_trip(int fd, std::string& buffer) {
  if (::send(fd, kHelloRequest.data(), kHelloRequest.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(kHelloRequest.size())) {
    return false;
  }
  buffer.clear();
  char chunk[512];
  while (buffer.size() < kHelloReply.size()) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace bench
