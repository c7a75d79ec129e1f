#include "corvane/platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

namespace corvane::platform::linux_desktop {
namespace {

std::string self_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

Result<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return corvane::fail("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

}  // namespace

LockAndSocket::LockAndSocket(EventLoop& loop, std::string app_id, std::filesystem::path runtime_dir)
    : loop_(loop), app_id_(std::move(app_id)), runtime_dir_(std::move(runtime_dir)) {}

LockAndSocket::~LockAndSocket() {
  if (listener_thread_.joinable()) {
    [[maybe_unused]] const auto written = write(wake_[1], "x", 1);
    listener_thread_.join();
  }
  for (const int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
  if (listener_ >= 0) std::filesystem::remove(runtime_dir_ / (app_id_ + ".sock"));
  if (lock_ >= 0) close(lock_);
}

Result<SingleInstance::Outcome> LockAndSocket::claim(
    std::function<void(std::vector<std::string>, std::string)> second) {
  if (runtime_dir_.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return corvane::fail("XDG_RUNTIME_DIR is not set");
    runtime_dir_ = runtime;
  }
  const auto socket_path = runtime_dir_ / (app_id_ + ".sock");
  const auto address = address_of(socket_path);
  if (!address) return std::unexpected(address.error());
  // O_NOFOLLOW: a planted link must not make us lock (or create) another file.
  lock_ = open((runtime_dir_ / (app_id_ + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_ < 0) return corvane::fail(std::strerror(errno));
  if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    close(std::exchange(lock_, -1));
    const int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(peer, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
      close(peer);
      return Outcome::first;  // held, but nobody answers: start as a copy of our own
    }
    std::error_code ignored;
    nlohmann::json message{{"args", split_nul(self_arguments())},
                           {"cwd", std::filesystem::current_path(ignored).string()}};
    const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
      const ssize_t n = send(peer, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += std::size_t(n);
    }
    close(peer);
    return Outcome::handed_over;
  }
  // We hold the lock, so a socket file left behind is a dead copy's.
  unlink(socket_path.c_str());
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(listener_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      listen(listener_, 8) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
    return corvane::fail(std::strerror(errno));
  chmod(socket_path.c_str(), 0600);
  listener_thread_ = std::thread([this, second = std::move(second)] { listen_loop(second); });
  return Outcome::first;
}

void LockAndSocket::listen_loop(std::function<void(std::vector<std::string>, std::string)> second) {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    // Only a copy run by the same user may hand us its command line.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != getuid()) {
      close(peer);
      continue;
    }
    timeval patience{5, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string line;
    char buffer[4096];
    while (line.size() < (1 << 20)) {
      const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      line.append(buffer, std::size_t(n));
    }
    close(peer);
    const auto message = nlohmann::json::parse(line, nullptr, false);
    if (!message.is_object() || !message["args"].is_array() || !message["cwd"].is_string()) continue;
    std::vector<std::string> args;
    for (const auto& arg : message["args"])
      if (arg.is_string()) args.push_back(arg);
    loop_.run_on_ui([second, args = std::move(args), cwd = message["cwd"].get<std::string>()] { second(args, cwd); });
  }
}

}  // namespace corvane::platform::linux_desktop
