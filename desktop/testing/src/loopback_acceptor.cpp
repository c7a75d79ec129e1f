/*
 * Accepts loopback connections on one thread and gives each its own thread, running the function
 * on_accept_ returns for it. A pipe ends the accept loop, so destruction need not wait for another
 * client.
 */
#include "corvane/testing/loopback_acceptor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "corvane/testing/https_peer.hpp"

namespace corvane::testing {

LoopbackAcceptor::LoopbackAcceptor(OnAccept on_accept) : on_accept_(std::move(on_accept)) {
  // A client that drops a connection must not end the test process on the server's next write.
  signal(SIGPIPE, SIG_IGN);
  listener_ = loopback_listener(port_);
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    std::perror("test server: pipe");
    std::abort();
  }
  // Started last, because accept_loop() uses the listener and the pipe straight away.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first, since it is the thread that adds to connections_. The descriptors
// are closed after the joins, when no thread here still uses them.
LoopbackAcceptor::~LoopbackAcceptor() {
  [[maybe_unused]] const auto written = write(wake_[1], "x", 1);
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void accept_until_woken(int listener, int wake, const std::function<void(int connection)>& accepted) {
  while (true) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before accepting, so a stop wins over a waiting client. The byte is left in the
    // pipe, which therefore stays readable.
    if (fds[1].revents) return;
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    accepted(connection);
  }
}

void LoopbackAcceptor::accept_loop() {
  accept_until_woken(listener_, wake_[0],
                     [this](int connection) { connections_.emplace_back(on_accept_(connection)); });
}

}  // namespace corvane::testing
