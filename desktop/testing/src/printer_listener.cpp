/*
 * Listens for TCP connections inside a test LAN's network namespace and serves each on its own
 * thread. open() makes the socket and a wake pipe, run() stores the handler before it starts the
 * accepting thread, and the destructor writes one byte to the pipe to end it. The mutex guards the
 * list of open descriptors, which the connection threads and the destructor share.
 */
#include "corvane/testing/printer_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "corvane/testing/loopback_acceptor.hpp"

namespace corvane::testing {
namespace {

// A listening socket made inside the LAN's namespace; -errno on failure.
int listen_inside(LanNamespace& lan, std::uint16_t port) {
  const std::string address = lan.peer_address();
  return lan.run([&] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 16) != 0) {
      const int error = errno;
      close(fd);
      return -error;
    }
    return fd;
  });
}

}  // namespace

std::size_t declared_length(const std::string& head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading line break ties the match to the start of a header line, and 17 is the length of
  // the searched text. "Content-Length: 12" gives 12, as stoul skips the space and stops at the
  // line end.
  const std::size_t at = lower.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
}

Result<std::unique_ptr<PrinterListener>> PrinterListener::open(LanNamespace& lan,
                                                               std::uint16_t port) {
  signal(SIGPIPE, SIG_IGN);
  const int listener = listen_inside(lan, port);
  if (listener < 0) return fail(std::strerror(-listener));
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) {
    close(listener);
    return fail(std::strerror(errno));
  }
  return std::unique_ptr<PrinterListener>(new PrinterListener(listener, wake));
}

void PrinterListener::run(std::function<void(int connection)> serve) {
  serve_ = std::move(serve);
  acceptor_ = std::thread([this] { accept_loop(); });
}

PrinterListener::~PrinterListener() {
  [[maybe_unused]] const auto written = write(wake_[1], "x", 1);
  // Once the accepting thread is joined nothing adds connections, so the loops below see them all.
  if (acceptor_.joinable()) acceptor_.join();
  {
    // Blocked reads and writes end with their connection.
    std::lock_guard lock(mutex_);
    for (const int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  // Joined without the mutex, which each thread still needs to take its descriptor off the list.
  for (auto& connection : connections_) connection.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void PrinterListener::stay_silent() const {
  pollfd wake{wake_[0], POLLIN, 0};
  while (poll(&wake, 1, -1) < 0 && errno == EINTR) {
  }
}

bool PrinterListener::going() const {
  pollfd wake{wake_[0], POLLIN, 0};
  // poll() looks without reading, so the byte stays for other waiters.
  return poll(&wake, 1, 0) > 0;
}

void PrinterListener::accept_loop() {
  accept_until_woken(listener_, wake_[0], [this](int connection) {
    std::lock_guard lock(mutex_);
    open_.push_back(connection);
    connections_.emplace_back([this, connection] {
      serve_(connection);
      {
        std::lock_guard lock(mutex_);
        // Taken off the list before close(), or the destructor could shut down a descriptor number
        // that has since been reused.
        std::erase(open_, connection);
      }
      close(connection);
    });
  });
}

}  // namespace corvane::testing
