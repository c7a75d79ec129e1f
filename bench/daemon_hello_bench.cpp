// The hello round trip of the real program: `gaitd --fake` started as the
// service manager would, against the raw Unix-socket echo program, both
// started by this benchmark in the same run. One client, then 8 clients at
// once, each on its own connection; each run reports the round trip's p50,
// p99 and max (over every hello of every client) and the server's CPU time
// per hello (all its threads, from the kernel's accounting). The
// time of a run is the wall time of all its hellos, so the ratio of two runs
// is the ratio of their throughputs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/process_cpu_time.hpp"

#include "hello_exchange.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHellosPerRun = 20'000;
constexpr int kWarmUpPerClient = 200;

fs::path bench_folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "daemon-hello-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

// A server program started for the whole benchmark, its output discarded.
class Server {
 public:
  Server(std::vector<std::string> words, fs::path socket) : socket_(std::move(socket)) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Ready once it answers.
    for (int attempt = 0; attempt < 500 && pid_ > 0 && !ready_; ++attempt) {
      const int fd = bench::connect_to(socket_);
      std::string reply;
      ready_ = fd >= 0 && bench::round_trip(fd, reply) && reply == bench::kHelloReply;
      if (fd >= 0) ::close(fd);
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Server() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  bool ready() const { return ready_; }
  const fs::path& socket() const { return socket_; }

  // CPU time of the program so far, its ended threads included (in clock
  // ticks: a run's hellos take hundreds of them).
  std::chrono::nanoseconds cpu_time() const { return testing::process_cpu_time(pid_); }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

Server& daemon() {
  static Server server = [] {
    const fs::path dir = bench_folder() / "gaitd";
    fs::create_directories(dir / "runtime");
    std::ofstream(dir / "gaitd.toml") << "[audio]\nenabled = false\n";
    ::setenv("ZORL_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    ::setenv("NO_COLOR", "1", 1);
    return Server({GAITD_EXE, "--fake", "--socket", (dir / "gaitd.sock").string(), "--params",
                   (dir / "gaitd.toml").string()},
                  dir / "gaitd.sock");
  }();
  return server;
}

Server& echo() {
  static Server server({UNIX_ECHO_EXE, (bench_folder() / "echo.sock").string()},
                       bench_folder() / "echo.sock");
  return server;
}

struct ClientRun {
  std::vector<double> latencies_us;
  bool failed = false;
};

// Connects and warms up, waits for every other client, then times `hellos`.
template <class Barrier>
void client(const fs::path& socket, int hellos, Barrier& timed, ClientRun& run) {
  const int fd = bench::connect_to(socket);
  std::string buffer;
  run.failed = fd < 0;
  for (int i = 0; i < kWarmUpPerClient && !run.failed; ++i) {
    run.failed = !bench::round_trip(fd, buffer);
  }
  timed.arrive_and_wait();
  run.latencies_us.reserve(static_cast<std::size_t>(hellos));
  for (int i = 0; i < hellos && !run.failed; ++i) {
    const auto start = Clock::now();
    run.failed = !bench::round_trip(fd, buffer);
    const std::chrono::duration<double, std::micro> took = Clock::now() - start;
    run.latencies_us.push_back(took.count());
  }
  if (fd >= 0) ::close(fd);
}

double percentile(const std::vector<double>& sorted, double p) {
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

void hellos(benchmark::State& state, Server& server) {
  if (!server.ready()) {
    state.SkipWithError("server did not answer hello");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  const int per_client = kHellosPerRun / clients;
  std::vector<double> all;
  double cpu_ns = 0;
  for (auto _ : state) {
    std::vector<ClientRun> runs(static_cast<std::size_t>(clients));
    std::chrono::nanoseconds cpu_before{};
    Clock::time_point start;
    // Runs once every client is warm, before any is let go.
    auto begin = [&]() noexcept {
      cpu_before = server.cpu_time();
      start = Clock::now();
    };
    std::barrier timed(clients, begin);
    {
      std::vector<std::jthread> threads;
      for (auto& run : runs) {
        threads.emplace_back([&, per_client] { client(server.socket(), per_client, timed, run); });
      }
    }
    const std::chrono::duration<double> wall = Clock::now() - start;
    cpu_ns += static_cast<double>((server.cpu_time() - cpu_before).count());
    state.SetIterationTime(wall.count());
    for (const auto& run : runs) {
      if (run.failed) {
        state.SkipWithError("round trip failed");
        return;
      }
      all.insert(all.end(), run.latencies_us.begin(), run.latencies_us.end());
    }
  }
  std::sort(all.begin(), all.end());
  state.counters["p50_us"] = percentile(all, 0.50);
  state.counters["p99_us"] = percentile(all, 0.99);
  state.counters["max_us"] = all.back();
  state.counters["cpu_per_hello_us"] = cpu_ns / 1000.0 / static_cast<double>(all.size());
  state.counters["hellos_per_s"] =
      benchmark::Counter(static_cast<double>(all.size()), benchmark::Counter::kIsRate);
}

void daemon_hello_ours(benchmark::State& state) {
  hellos(state, daemon());
}
void daemon_hello_reference(benchmark::State& state) {
  hellos(state, echo());
}

}  // namespace

BENCHMARK(daemon_hello_ours)
    ->Name("daemon_hello/ours")
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(daemon_hello_reference)
    ->Name("daemon_hello/reference")
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime();
