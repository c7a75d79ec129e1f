#pragma once
// Header-only, so that both test programs take it.
//
// A served socket for connection tests: the daemon's shared state and
// intents, the daemon's pool of single-threaded workers, an accept loop that
// deals every client to the next worker and starts `serve_connection` there,
// and a blocking line client.
#include "gaitd/api/connection_server.hpp"
#include "gaitd/api/worker_pool.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_folder.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gaitd::test {

using ::testing::eventually;

inline constexpr const char* kRawSubscribe =
    R"({"jsonrpc":"2.0","id":1,"method":"robot.rawSubscribe"})";

struct RigOptions {
  bool read_only = false;
  bool commissioning = false;
  bool busy = false;
  // SO_SNDBUF of the daemon's end of each connection; 0 keeps the default.
  int server_send_buffer = 0;
  unsigned threads = 4;
  // Last say over the daemon's inputs (parameter file path, parameters).
  std::function<void(SharedStateInputs&)> inputs{};
};

class ServerRig {
 public:
  explicit ServerRig(RigOptions options = {});
  ~ServerRig();

  const std::filesystem::path& socket_path() const { return socket_path_; }
  SharedState& shared() { return *shared_; }
  Intents& intents() { return *intents_; }

 private:
  void accept_next();

  RigOptions options_;
  testing::TempFolder folder_{"gaitd-server"};
  std::filesystem::path socket_path_;
  std::shared_ptr<SharedState> shared_;
  std::shared_ptr<Intents> intents_;
  std::unique_ptr<WorkerPool> workers_;
  asio::io_context accepting_{1};
  asio::local::stream_protocol::acceptor acceptor_{accepting_};
  std::thread acceptor_thread_;
};

// One blocking connection. Every wait gives up after `timeout` and fails the
// test; reads that time out return nothing.
class LineClient {
 public:
  explicit LineClient(const std::filesystem::path& path,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  void send(std::string_view bytes);
  void send_line(std::string_view line) { send(std::string(line) + "\n"); }
  // The next line without its line feed; none at end of input or time-out.
  std::optional<std::string> read_line();
  // Exactly `n` bytes; none at end of input or time-out.
  std::optional<std::string> read_bytes(std::size_t n);
  // Sends the line and returns the reply line.
  std::string call(std::string_view line);
  void shutdown_write();
  // True once the daemon has closed the connection (after reading what is
  // left; those lines are returned through `rest`).
  bool wait_closed(std::vector<std::string>* rest = nullptr);
  int fd() const { return fd_; }

 private:
  bool fill();

  int fd_ = -1;
  std::chrono::milliseconds timeout_;
  std::string buffer_;
  bool closed_ = false;
};

// SO_RCVBUF of the client's end.
void set_receive_buffer(LineClient& client, int size);

// A hello call with the given id, and the exact reply it gets.
std::string hello_request(int id);
std::string hello_reply(int id);

// --- implementation ---

inline ServerRig::ServerRig(RigOptions options)
    : options_(options), socket_path_(folder_ / "gaitd.sock") {
  SharedStateInputs inputs;
  inputs.read_only = options.read_only || options.commissioning;
  inputs.commissioning = options.commissioning;
  inputs.busy = options.busy;
  inputs.params.audio.bank = folder_ / "sounds";
  inputs.read_installed_set = [] { return std::nullopt; };
  if (options.inputs) options.inputs(inputs);
  auto shared = SharedState::create(std::move(inputs));
  if (!shared) ADD_FAILURE() << shared.error().text;
  shared_ = std::move(*shared);
  intents_ = std::make_shared<Intents>();
  acceptor_.open();
  acceptor_.bind(asio::local::stream_protocol::endpoint(socket_path_.string()));
  acceptor_.listen(256);
  auto workers = WorkerPool::start(options_.threads);
  if (!workers) ADD_FAILURE() << workers.error().text;
  workers_ = std::move(*workers);
  accept_next();
  acceptor_thread_ = std::thread([this] { accepting_.run(); });
}

inline ServerRig::~ServerRig() {
  accepting_.stop();
  acceptor_thread_.join();
  workers_->stop();
}

inline void ServerRig::accept_next() {
  acceptor_.async_accept(workers_->next(), [this](asio::error_code error,
                                                  asio::local::stream_protocol::socket peer) {
    if (error) return;
    if (options_.server_send_buffer > 0) {
      const int size = options_.server_send_buffer;
      ::setsockopt(peer.native_handle(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    auto executor = peer.get_executor();
    asio::co_spawn(executor, serve_connection(std::move(peer), shared_, intents_), asio::detached);
    accept_next();
  });
}

inline LineClient::LineClient(const std::filesystem::path& path, std::chrono::milliseconds timeout)
    : timeout_(timeout) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  text.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect to " << text;
  }
}

inline LineClient::~LineClient() {
  if (fd_ >= 0) ::close(fd_);
}

inline void LineClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(timeout_.count())) <= 0) {
      ADD_FAILURE() << "send timed out";
      return;
    }
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      ADD_FAILURE() << "send failed";
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

inline bool LineClient::fill() {
  if (closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout_.count())) <= 0) return false;
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

inline std::optional<std::string> LineClient::read_line() {
  for (;;) {
    const auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    if (!fill()) return std::nullopt;
  }
}

inline std::optional<std::string> LineClient::read_bytes(std::size_t n) {
  while (buffer_.size() < n) {
    if (!fill()) return std::nullopt;
  }
  std::string bytes = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return bytes;
}

inline std::string LineClient::call(std::string_view line) {
  send_line(line);
  auto reply = read_line();
  if (!reply) {
    ADD_FAILURE() << "no reply to " << line;
    return {};
  }
  return *reply;
}

inline void LineClient::shutdown_write() {
  ::shutdown(fd_, SHUT_WR);
}

inline bool LineClient::wait_closed(std::vector<std::string>* rest) {
  for (;;) {
    if (auto line = read_line()) {
      if (rest) rest->push_back(*line);
      continue;
    }
    return closed_;
  }
}

inline void set_receive_buffer(LineClient& client, int size) {
  ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

inline std::string hello_request(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"hello","params":{"api_version":40}})";
}

inline std::string hello_reply(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"result":{"api_version":40,"daemon_version":"0.15.1","revision":null}})";
}

}  // namespace gaitd::test
