// One `hello` call round trip over the daemon's Unix socket, from 1 and 8
// clients at once, against a raw Unix-socket echo of the same bytes (a thread
// per connection that answers each request line with the reply's bytes): the
// transport's own limit.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gaitd/api/connection_server.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"

namespace {

const std::string kRequest =
    R"({"jsonrpc":"2.0","id":1,"method":"hello","params":{"api_version":40}})"
    "\n";
const std::string kReply =
    R"({"jsonrpc":"2.0","id":1,"result":{"api_version":40,"daemon_version":"0.15.1","revision":null}})"
    "\n";

std::filesystem::path bench_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "server-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

int connect_to(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
  return fd;
}

// Sends the request and reads until the whole reply has come.
bool round_trip(int fd, std::string& buffer) {
  if (::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != ssize_t(kRequest.size())) {
    return false;
  }
  buffer.clear();
  char chunk[512];
  while (buffer.size() < kReply.size()) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// The daemon's connection server on a runtime of four workers.
class Daemon {
 public:
  Daemon() : path_(bench_folder() / "gaitd.sock") {
    auto shared = gaitd::SharedState::create({.read_installed_set = [] { return std::nullopt; }});
    if (!shared) std::abort();
    shared_ = std::move(*shared);
    intents_ = std::make_shared<gaitd::Intents>();
    acceptor_.open();
    acceptor_.bind(asio::local::stream_protocol::endpoint(path_.string()));
    acceptor_.listen(64);
    accept_next();
    for (int i = 0; i < 4; ++i) workers_.emplace_back([this] { runtime_.run(); });
  }
  ~Daemon() {
    runtime_.stop();
    for (auto& worker : workers_) worker.join();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  void accept_next() {
    acceptor_.async_accept(
        [this](asio::error_code error, asio::local::stream_protocol::socket peer) {
          if (error) return;
          asio::co_spawn(runtime_, gaitd::serve_connection(std::move(peer), shared_, intents_),
                         asio::detached);
          accept_next();
        });
  }

  std::filesystem::path path_;
  std::shared_ptr<gaitd::SharedState> shared_;
  std::shared_ptr<gaitd::Intents> intents_;
  asio::io_context runtime_;
  asio::local::stream_protocol::acceptor acceptor_{runtime_};
  std::vector<std::thread> workers_;
};

// Answers each request line with the reply's bytes, one thread per client.
class Echo {
 public:
  Echo() : path_(bench_folder() / "echo.sock") {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
      std::abort();
    }
    std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::thread(serve, fd).detach();
      }
    }).detach();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static void serve(int fd) {
    char chunk[512];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      for (auto lines = std::count(chunk, chunk + n, '\n'); lines > 0; --lines) {
        ::send(fd, kReply.data(), kReply.size(), MSG_NOSIGNAL);
      }
    }
    ::close(fd);
  }

  std::filesystem::path path_;
  int listener_ = -1;
};

template <class Server>
void round_trips(benchmark::State& state) {
  static Server server;
  const int fd = connect_to(server.path());
  std::string buffer;
  for (auto _ : state) {
    if (!round_trip(fd, buffer)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}

void hello_round_trip_ours(benchmark::State& state) {
  round_trips<Daemon>(state);
}
void hello_round_trip_reference(benchmark::State& state) {
  round_trips<Echo>(state);
}

}  // namespace

BENCHMARK(hello_round_trip_ours)
    ->Name("hello_round_trip/ours")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(hello_round_trip_reference)
    ->Name("hello_round_trip/reference")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
