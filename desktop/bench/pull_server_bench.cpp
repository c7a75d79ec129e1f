// A 512 MiB print file pulled by the printer over the test LAN's veth pair,
// whole (one GET) and in four parallel byte ranges: from the bridge's
// file-pull server ("ours") and from a minimal file server written here
// ("reference"), which answers the same requests over the same pair with
// the system's sendfile on a blocking socket, without the bridge's checks,
// limits, coverage or events. Each pull's time gives p50, p99 and max; the
// rate is over all of them. Needs CAP_NET_ADMIN for the namespace; without
// it both report the error.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/printer_lan/command.hpp"
#include "corvane/printer_lan/state.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/testing/lan_namespace.hpp"
#include "corvane/testing/raw_http_client.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using corvane::testing::LanNamespace;
using corvane::testing::RawHttpClient;

constexpr std::uint64_t file_size = 512ull << 20;

// The file is one 1 MiB block written 512 times. The block size divides `file_size` exactly, so
// the loop ends on the exact length.
void write_file(const fs::path& path) {
  std::vector<char> block(1 << 20);
  // Gives a repeating pattern of values 0 to 250 instead of zeros; index 9, for example, gives 279
  // % 251 = 28.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 % 251);
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t done = 0; done < file_size; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// A blocking listener on `address` with a port the system picks; -1 when none.
int bare_listener(const std::string& address, std::uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so `sin_port` stays 0, which asks the kernel for a free port at bind.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  socklen_t length = sizeof at;
  // The order matters: `getsockname` runs last and overwrites `at` with the port that bind really
  // took.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      listen(fd, 128) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
    return -1;
  port = ntohs(at.sin_port);
  return fd;
}

// The reference: reads a head, takes "Range: bytes=a-b", sends those bytes.
class BareFileServer {
 public:
  BareFileServer(const std::string& address, fs::path file) : file_(std::move(file)) {
    // The listener and port are set before the thread starts, because `accept_loop` reads
    // `listener_` at once and callers may ask for `port()` as soon as the constructor returns.
    listener_ = bare_listener(address, port_);
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~BareFileServer() {
    // Shutting the socket down wakes the blocked `accept4` with an error, which ends the loop. The
    // accept thread is joined before `connections_` is walked, since it is the one that appends to
    // it, and the descriptor is closed last so its number cannot be reused while still in use.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    for (auto& connection : connections_) connection.join();
    close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void accept_loop() {
    while (true) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }
  void serve(int fd) {
    std::string head;
    char buffer[1024];
    // The head may arrive in several pieces, so the search runs over everything gathered so far
    // and finds a blank line split between two reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return (void)close(fd);
      head.append(buffer, static_cast<std::size_t>(got));
    }
    // Both ends are inclusive, hence the `last + 1 - first` below: without a Range header that is
    // the whole file, and bytes=134217728-268435455 gives 134217728 bytes.
    unsigned long long first = 0, last = file_size - 1;
    const auto at = head.find("Range: bytes=");
    if (at != std::string::npos)
      std::sscanf(head.c_str() + at, "Range: bytes=%llu-%llu", &first, &last);
    const std::string answer =
        std::string(at != std::string::npos ? "HTTP/1.1 206 Partial Content" : "HTTP/1.1 200 OK") +
        "\r\nContent-Length: " + std::to_string(last + 1 - first) + "\r\nConnection: close\r\n\r\n";
    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    const int file = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    auto offset = static_cast<off_t>(first);
    // `sendfile` may send less than asked, and one call never moves more than about 2 GiB. It
    // advances `offset` itself, so only `left` has to be counted down here.
    for (std::uint64_t left = last + 1 - first; left > 0;) {
      const ssize_t sent = sendfile(fd, file, &offset, left);
      if (sent <= 0) break;
      left -= static_cast<std::uint64_t>(sent);
    }
    close(file);
    close(fd);
  }

  fs::path file_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;
};

// The bridge with one open session of the LAN's printer, its print file and
// both servers; made at the first benchmark, ended after the last.
struct Setting {
  // A failed step leaves its text in `error` and the later members unset, so `error` must be
  // checked before the ports, path or `reference` are used.
  Setting() {
    auto made = LanNamespace::create();
    if (!made) {
      error = made.error().text;
      return;
    }
    lan = std::move(*made);
    app->context = shell::generated_context(std::make_unique<shell::EmbeddedAssets>());
    app->desktop = &desktop;
    app->spawn_blocking = tasks.spawner();
    auto opened = ask({{"action", "open"}, {"host", lan->peer_address()}});
    if (!opened) return;
    session_id = (*opened)["sessionId"];
    const auto state = app->states.find<printer_lan::PrinterLanState>();
    const auto session =
        state->bridge.with([&](auto& bridge) { return bridge.sessions.at(session_id); });
    const fs::path file = (*session)->folder() / "print";
    write_file(file);
    (void)(*session)->print_files.with([&](auto& files) {
      files["print"] = std::make_shared<const printer_lan::PrintFile>(
          printer_lan::PrintFile{file, "", file_size});
    });
    auto served = ask({{"action", "serveFile"}, {"sessionId", session_id}, {"fileId", "print"}});
    if (!served) return;
    const std::string url = (*served)["url"];
    // Splits the URL at its last colon: one ending in ":8080/f/1" gives port 8080 and path "/f/1".
    // Looking for the slash only after that colon skips the two in the scheme.
    const auto colon = url.rfind(':');
    const auto slash = url.find('/', colon);
    ours_port = static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1, slash - colon - 1)));
    ours_path = url.substr(slash);
    reference = std::make_unique<BareFileServer>(lan->host_address(), file);
  }
  // Also runs after a failed setup, when `reference` is null and resetting it does nothing. The
  // loop is drained last, to take what the earlier steps queued while `app` still exists.
  ~Setting() {
    reference.reset();
    if (app) printer_lan::bind_account(app->states, std::nullopt);
    tasks.settle();
    fakes.loop.drain();
  }
  // Each request goes out under the same id and account, as if from the window "main" on the
  // program's own page. A refusal is kept in `error` for `run_pulls` to report.
  std::optional<nlohmann::ordered_json> ask(nlohmann::json request) {
    request["id"] = "bench";
    request["accountUuid"] = "bench-account";
    auto answer = printer_lan::handle_request(
        *app, {"main", std::string(platform::local_origin) + "/index.html"}, request);
    if (!answer) {
      error = answer.error().text;
      return std::nullopt;
    }
    return *answer;
  }

  std::string error;
  // Declaration order counts from here: `fakes` is built from `root` and `desktop` from `fakes`,
  // and destruction runs the other way.
  corvane::testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  std::unique_ptr<LanNamespace> lan;
  std::unique_ptr<shell::Application> app = shell::assemble();
  corvane::testing::TaskThreads tasks;
  std::string session_id;
  std::uint16_t ours_port = 0;
  std::string ours_path;
  std::unique_ptr<BareFileServer> reference;
};

Setting* setting = nullptr;

// Setup happens once, so a failed one is kept too and every later benchmark reports the same
// error.
Setting& the_setting() {
  if (!setting) setting = new Setting();
  return *setting;
}

// `parts` ranges at once from the printer's side (0: the whole file, no
// Range header); false when a body came short.
bool pull(LanNamespace& lan, const std::string& host, std::uint16_t port, const std::string& path,
          int parts) {
  const int connections = std::max(parts, 1);
  // Sized up front so that each thread writes its own element and no lock is needed.
  std::vector<std::uint64_t> received(connections, 0);
  std::vector<std::unique_ptr<RawHttpClient>> clients;
  for (int i = 0; i < connections; ++i) {
    // All clients are made before the first thread starts, so returning early here leaves no
    // running thread behind.
    auto client = RawHttpClient::from_lan(lan, host, port);
    if (!client) return false;
    clients.push_back(std::move(*client));
  }
  // With 4 parts a share is 134217728 bytes and part 1 asks for 134217728-268435455. The size must
  // divide evenly by `parts`, or the remainder is never requested.
  const std::uint64_t share = file_size / connections;
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i)
    threads.emplace_back([&, i] {
      std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
      if (parts > 0)
        request += "Range: bytes=" + std::to_string(share * i) + "-" +
                   std::to_string(share * (i + 1) - 1) + "\r\n";
      clients[i]->send(request + "\r\n");
      received[i] = clients[i]->drain();
    });
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < connections; ++i)
    if (received[i] < share) return false;
  return true;
}

// Nearest rank on a sorted copy. With 20 values p50 takes index 10, and p99 takes index 19 (0.99 *
// 19 + 0.5 = 19.31), the same as the maximum. `values` must not be empty, as `size() - 1` would
// wrap.
double percentile(std::vector<double> values, double share) {
  std::ranges::sort(values);
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void run_pulls(benchmark::State& state, bool ours, int parts) {
  // Fetched before the timed loop, so building the file and the servers is not measured.
  Setting& s = the_setting();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const std::uint16_t port = ours ? s.ours_port : s.reference->port();
  // The reference never looks at the path, so any would do.
  const std::string path = ours ? s.ours_path : "/print";
  std::vector<double> pulls_us;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!pull(*s.lan, s.lan->host_address(), port, path, parts)) {
      state.SkipWithError("a body came short");
      return;
    }
    pulls_us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    // Draining is kept out of both the benchmark's clock and the pull's own time, which was taken
    // above.
    state.PauseTiming();
    s.fakes.loop.drain();  // the progress events, as the UI thread would take them
    state.ResumeTiming();
  }
  // `kIsRate` divides by the elapsed time: 20 pulls are 10240 MiB, so 10 s would show 1024.
  state.counters["MiB_per_s"] = benchmark::Counter(
      static_cast<double>(file_size >> 20) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["pull_p50_us"] = percentile(pulls_us, 0.5);
  state.counters["pull_p99_us"] = percentile(pulls_us, 0.99);
  state.counters["pull_max_us"] = percentile(pulls_us, 1.0);
}

constexpr int pulls = 20;

void register_pulls(const char* name, int parts) {
  // The lambda captures by value because it runs long after this function has returned.
  for (const bool ours : {false, true})
    benchmark::RegisterBenchmark(
        (std::string(name) + (ours ? "/ours" : "/reference")).c_str(),
        [ours, parts](benchmark::State& state) { run_pulls(state, ours, parts); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(pulls);
}

}  // namespace

int main(int argc, char** argv) {
  register_pulls("pull_512MiB_whole", 0);
  register_pulls("pull_512MiB_4_ranges", 4);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Ends the servers and the LAN once the last benchmark is done; the pointer is still null when
  // no benchmark ran.
  delete setting;
  benchmark::Shutdown();
  return 0;
}
