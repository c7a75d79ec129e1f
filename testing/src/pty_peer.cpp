#include "testing/pty_peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing {

namespace {

[[noreturn]] void refuse(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

PtyPeer::PtyPeer(std::optional<speed_t> speed) {
  std::array<char, 128> name{};
  int master = -1;
  if (::openpty(&master, &slave_, name.data(), nullptr, nullptr) != 0) refuse("openpty");
  master_.store(master, std::memory_order_release);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  path_ = (link_dir_ / "line").string();
  if (::symlink(name.data(), path_.c_str()) != 0) refuse("symlink");
  termios tio{};
  ::tcgetattr(slave_, &tio);
  ::cfmakeraw(&tio);
  if (speed) {
    ::cfsetispeed(&tio, *speed);
    ::cfsetospeed(&tio, *speed);
  }
  ::tcsetattr(slave_, TCSANOW, &tio);
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) refuse("pipe2");
}

PtyPeer::~PtyPeer() {
  // The link goes before the terminal, so that it never names another one.
  ::unlink(path_.c_str());
  stop();
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
  if (const int master = master_.exchange(-1); master >= 0) ::close(master);
  ::close(slave_);
}

void PtyPeer::serve(Handler handler) {
  thread_ = std::thread([this, handler = std::move(handler)] { run(handler); });
}

void PtyPeer::stop() {
  if (!thread_.joinable()) return;
  const char stop = 1;
  (void)!::write(stop_pipe_[1], &stop, 1);
  thread_.join();
}

void PtyPeer::run(const Handler& handler) {
  // Short sleeps of the emulated servos should be short: the default slack
  // would double them.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
  std::array<std::uint8_t, 512> chunk{};
  for (;;) {
    const int master = master_.load(std::memory_order_acquire);
    pollfd fds[2] = {{master, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const ssize_t n = ::read(master, chunk.data(), chunk.size());
    if (n <= 0) continue;
    handler(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n)));
  }
}

void PtyPeer::write(std::span<const std::uint8_t> bytes) const {
  const int master = master_.load(std::memory_order_acquire);
  if (master < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;  // the code under test went away
    }
  }
}

void PtyPeer::hang_up() {
  // The serving thread's poll holds the peer's end open; only once it has let
  // go does closing the end hang up the line.
  stop();
  if (const int master = master_.exchange(-1); master >= 0) ::close(master);
}

}  // namespace testing
