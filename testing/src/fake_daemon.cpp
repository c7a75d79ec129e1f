#include "testing/fake_daemon.hpp"

#include <rpc/lines.hpp>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "testing/unix_peer.hpp"

namespace testing {

namespace {

// The last line of `bytes`, line feed included.
std::string_view last_line(std::string_view bytes) {
  if (bytes.empty()) return bytes;
  const auto before = bytes.rfind('\n', bytes.size() - 2);
  return before == std::string_view::npos ? bytes : bytes.substr(before + 1);
}

}  // namespace

FakeDaemon::FakeDaemon() : path_(folder_ / "daemon.sock") {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = address_of(path_);
  EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(::listen(listener_, 8), 0);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeDaemon::~FakeDaemon() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  for (std::thread& server : servers_) server.join();
  for (int fd : connections_) ::close(fd);
  ::close(listener_);
}

void FakeDaemon::on(const std::string& method, Script script) {
  std::lock_guard lock(mutex_);
  scripts_[method] = std::move(script);
}

std::vector<std::string> FakeDaemon::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void FakeDaemon::accept_loop() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(fd);
    servers_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeDaemon::serve(int fd) {
  std::string pending;
  char chunk[4096];
  bool open = true;
  while (open) {
    ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; open && (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
      }
      auto request = rpc::Request::read(line.substr(0, end));
      if (!request) continue;
      Answer reply = answer(*request);
      write_all(fd, reply.bytes);
      if (reply.then == Answer::Then::close) open = false;
      if (reply.then == Answer::Then::stall) {
        wait_for_close(fd);
        open = false;
      }
      if (reply.then == Answer::Then::repeat) {
        repeat_until_close(fd, std::move(pending), last_line(reply.bytes));
        open = false;
      }
    }
  }
  // Closed with the daemon, so that its number is not reused meanwhile.
  ::shutdown(fd, SHUT_RDWR);
}

void FakeDaemon::repeat_until_close(int fd, std::string pending, std::string_view line) {
  constexpr int kEveryMs = 20;
  char chunk[4096];
  keep_lines(pending);  // lines that came with the request being answered
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, kEveryMs);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0) {
      ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) return;
      pending.append(chunk, static_cast<std::size_t>(n));
      keep_lines(pending);
      continue;
    }
    if (ready == 0 && ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) return;
  }
}

void FakeDaemon::keep_lines(std::string& pending) {
  std::lock_guard lock(mutex_);
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
    lines_.push_back(pending.substr(0, end + 1));
    pending.erase(0, end + 1);
  }
}

FakeDaemon::Answer FakeDaemon::answer(const rpc::Request& request) {
  Script script;
  {
    std::lock_guard lock(mutex_);
    auto found = scripts_.find(request.method);
    if (found != scripts_.end()) script = found->second;
  }
  if (script) return script(request);
  if (!request.id) return {};
  if (request.method == "hello") return {hello_line(request, 40)};
  return {error_line(request, rpc::kMethodNotFound, request.method + " is not served")};
}

std::string FakeDaemon::result_line(const rpc::Request& request, const json::Value& result) {
  return rpc::response_line(rpc::Response::success(request.id, result));
}

std::string FakeDaemon::error_line(const rpc::Request& request, std::int32_t code,
                                   const std::string& message) {
  return rpc::response_line(rpc::Response::failure(request.id, rpc::Error{code, message, {}}));
}

std::string FakeDaemon::hello_line(const rpc::Request& request, std::uint32_t api_version) {
  return result_line(request, json::Object{{"api_version", api_version},
                                           {"daemon_version", "0.15.1"},
                                           {"revision", nullptr}});
}

FakeDaemon::Script FakeDaemon::result(json::Value value) {
  return [value = std::move(value)](const rpc::Request& request) {
    return Answer{result_line(request, value)};
  };
}

FakeDaemon::Script FakeDaemon::error(std::int32_t code, std::string message) {
  return [code, message = std::move(message)](const rpc::Request& request) {
    return Answer{error_line(request, code, message)};
  };
}

}  // namespace testing
