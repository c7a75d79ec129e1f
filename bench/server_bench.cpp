// One `hello` call round trip over the daemon's connection server in this
// process (the daemon's workers, no control thread), from 1 and 8 clients at
// once, against a raw Unix-socket echo of the same bytes: the transport's own
// limit. A mean per call; daemon_hello_bench gives the tail of the real
// program.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "gaitd/api/connection_server.hpp"
#include "gaitd/api/worker_pool.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "hello_exchange.hpp"
#include "unix_echo.hpp"

namespace {

// Measures a request and its reply over Unix sockets, with the daemon's connection code and a bare
// echo server both running inside the benchmark process. Each server listens on its own socket in
// one temporary folder and is built once, by the first benchmark thread that needs it. Each
// benchmark thread then opens its own connection and sends its calls one after another, so eight
// threads mean eight clients at once.
std::filesystem::path bench_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "server-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string must be writable and is returned
    // only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

// The daemon's connection server on four of its workers.
class Daemon {
 public:
  Daemon() : path_(bench_folder() / "gaitd.sock") {
    auto shared = gaitd::SharedState::create({.read_installed_set = [] { return std::nullopt; }});
    auto workers = gaitd::WorkerPool::start(4);
    if (!shared || !workers) std::abort();
    shared_ = std::move(*shared);
    workers_ = std::move(*workers);
    intents_ = std::make_shared<gaitd::Intents>();
    // Listening starts before the constructor returns, so a client connecting straight afterwards
    // waits in the backlog even if the accept thread is not running yet.
    acceptor_.open();
    acceptor_.bind(asio::local::stream_protocol::endpoint(path_.string()));
    acceptor_.listen(64);
    // An accept must be pending before run() starts, because an io_context without work returns
    // from run() at once.
    accept_next();
    thread_ = std::thread([this] { accepting_.run(); });
  }
  ~Daemon() {
    // Accepting ends and its thread is joined first, so no accept handler can still use the
    // workers when they are stopped.
    accepting_.stop();
    thread_.join();
    workers_->stop();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  void accept_next() {
    // The new socket is bound to a worker's executor, while this handler runs on the accept
    // thread; the coroutine spawned below therefore runs on the worker.
    acceptor_.async_accept(workers_->next(), [this](asio::error_code error,
                                                    asio::local::stream_protocol::socket peer) {
      // An error ends the chain: nothing is re-armed, and run() finishes for lack of work.
      if (error) return;
      auto executor = peer.get_executor();
      asio::co_spawn(executor, gaitd::serve_connection(std::move(peer), shared_, intents_),
                     asio::detached);
      accept_next();
    });
  }

  std::filesystem::path path_;
  std::shared_ptr<gaitd::SharedState> shared_;
  std::shared_ptr<gaitd::Intents> intents_;
  std::unique_ptr<gaitd::WorkerPool> workers_;
  asio::io_context accepting_{1};
  // Declared after `accepting_`, which it is built from and must not outlive.
  asio::local::stream_protocol::acceptor acceptor_{accepting_};
  std::thread thread_;
};

class Echo {
 public:
  Echo() : path_(bench_folder() / "echo.sock"), echo_(path_) {}
  const std::filesystem::path& path() const { return path_; }

 private:
  // Must stay ahead of `echo_`, whose initializer reads it.
  std::filesystem::path path_;
  bench::UnixEcho echo_;
};

template <class Server>
void round_trips(benchmark::State& state) {
  // One instance per server type, shared by all threads and by both the 1 and 8 thread runs, so
  // each socket path is bound only once. Threads arriving during construction wait for it.
  static Server server;
  const int fd = bench::connect_to(server.path());
  std::string buffer;
  for (auto _ : state) {
    // A failed connect is reported from inside the loop too, and SkipWithError needs the loop to
    // be left afterwards.
    if (fd < 0 || !bench::round_trip(fd, buffer)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  if (fd >= 0) ::close(fd);
  state.SetItemsProcessed(state.iterations());
}

void hello_round_trip_ours(benchmark::State& state) {
  round_trips<Daemon>(state);
}
void hello_round_trip_reference(benchmark::State& state) {
  round_trips<Echo>(state);
}

}  // namespace

// Wall time is used because a client spends much of each call blocked on the reply, which CPU time
// would leave out.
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
