/*
 * Plays a printer that answers datagrams, and can also send replies from the wrong source. start()
 * binds three sockets and only then starts the thread that runs serve(), which records each
 * question, asks the handler and sends what it returns. The destructor wakes that thread through a
 * pipe and joins it before closing the descriptors; the mutex guards the recorded questions alone.
 */
#include "corvane/testing/udp_printer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::testing {
namespace {

// A datagram socket bound to `address`:`port`; -errno on failure.
int bound_socket(const std::string& address, std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -errno;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    const int error = errno;
    close(fd);
    return -error;
  }
  return fd;
}

}  // namespace

Result<std::unique_ptr<UdpPrinter>> UdpPrinter::start(LanNamespace& lan, std::uint16_t port,
                                                      Handler handler) {
  std::unique_ptr<UdpPrinter> printer(new UdpPrinter(std::move(handler)));
  const std::string peer = lan.peer_address();
  printer->own_ = lan.run([&] { return bound_socket(peer, port); });
  printer->other_port_ =
      lan.run([&] { return bound_socket(peer, static_cast<std::uint16_t>(port + 1)); });
  // Bound outside the namespace at the host's address; port 0 lets the kernel choose.
  printer->other_address_ = bound_socket(lan.host_address(), 0);
  // A failure returns here with no thread running; the destructor then closes the descriptors that
  // are not negative.
  for (const int fd : {printer->own_, printer->other_port_, printer->other_address_})
    if (fd < 0) return fail(std::strerror(-fd));
  if (pipe2(printer->wake_, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  printer->thread_ = std::thread([raw = printer.get()] { raw->serve(); });
  return printer;
}

UdpPrinter::~UdpPrinter() {
  if (thread_.joinable()) {
    [[maybe_unused]] const auto written = write(wake_[1], "x", 1);
    thread_.join();
  }
  for (const int fd : {own_, other_port_, other_address_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

std::vector<std::string> UdpPrinter::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

void UdpPrinter::serve() {
  std::vector<char> buffer(65'536);
  while (true) {
    pollfd fds[2] = {{own_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Looked at before the question, so a waiting datagram cannot delay the end.
    if (fds[1].revents) return;
    sockaddr_in asker{};
    socklen_t length = sizeof asker;
    const ssize_t got = recvfrom(own_, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&asker), &length);
    if (got < 0) continue;
    const std::string question(buffer.data(), static_cast<std::size_t>(got));
    {
      std::lock_guard lock(mutex_);
      // Recorded before any reply leaves, so a test that has its answer finds the question in
      // questions().
      questions_.push_back(question);
    }
    const UdpReply reply = handler_(question);
    const auto send_from = [&](int fd, const std::string& bytes) {
      sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&asker),
             sizeof asker);
    };
    // Sent ahead of the answer, so an asker that does not check the source can take a stray for
    // it.
    if (!reply.stray.empty()) {
      send_from(other_port_, reply.stray);
      send_from(other_address_, reply.stray);
    }
    if (reply.answer) send_from(own_, *reply.answer);
  }
}

}  // namespace corvane::testing
