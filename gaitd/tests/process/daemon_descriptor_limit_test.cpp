// The real daemon run out of file descriptors by its clients: the accept loop
// neither spins nor floods the log, and serves again once they let go.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon_process.hpp"
#include "gaitd/api/worker_pool.hpp"
#include "gaitd/startup/socket_claim.hpp"
#include "testing/process_cpu_time.hpp"
#include "testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using gaitd_test::DaemonProcess;
using namespace std::chrono_literals;

// Lowers this process's soft descriptor limit while it lives, so that a
// program started meanwhile inherits the low limit.
class LowDescriptorLimit {
 public:
  explicit LowDescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  ~LowDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

gaitd::ipc::OwnedFd connect_to(const fs::path& path) {
  gaitd::ipc::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return gaitd::ipc::OwnedFd();
  }
  return fd;
}

// The hello reply, or nothing within `limit`.
std::string hello(const fs::path& path, std::chrono::seconds limit) {
  auto fd = connect_to(path);
  if (fd.get() < 0) return "cannot connect";
  timeval guard{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
  const std::string line =
      R"({"jsonrpc":"2.0","id":1,"method":"hello","params":{"api_version":40}})"
      "\n";
  if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return "";
  std::string reply;
  char c = 0;
  while (::recv(fd.get(), &c, 1, 0) == 1 && c != '\n') reply += c;
  return reply;
}

// User and system time of a process so far, from /proc.
std::chrono::milliseconds cpu_time(const std::string& pid) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      testing::process_cpu_time(static_cast<pid_t>(std::stoi(pid))));
}

TEST(DaemonDescriptorLimit, AcceptWaitsInsteadOfSpinningAndServesAgainWhenDescriptorsFree) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own checks open descriptors (UBSan's vptr check probes
  // memory through a pipe) and fail falsely once the daemon has none left.
  GTEST_SKIP() << "needs a daemon built without sanitizers";
#endif
  testing::TempFolder dir{"gaitd-fds"};
  const fs::path socket = dir / "gaitd.sock";
  const fs::path params =
      dir.write("gaitd.toml", "[audio]\nenabled = false\n\n[policy]\nenabled = false\n");
  std::optional<DaemonProcess> daemon;
  {
    // Each connection worker's loop keeps three descriptors of its own.
    LowDescriptorLimit low(64 + 3 * gaitd::WorkerPool::default_count());
    daemon.emplace(std::vector<std::string>{"--fake", "--socket", socket.string(), "--params",
                                            params.string()},
                   DaemonProcess::isolated_env(dir.path()));
  }
  ASSERT_TRUE(daemon->wait_for("serving robot IPC")) << daemon->output();
  const auto started = daemon->lines_with({"warning gaitd: starting", "pid="});
  ASSERT_EQ(started.size(), 1u) << daemon->output();
  const auto at = started[0].find("pid=") + 4;
  const std::string pid =
      started[0].substr(at, started[0].find_first_not_of("0123456789", at) - at);

  // More connections than the daemon has descriptors left.
  std::vector<gaitd::ipc::OwnedFd> held;
  for (std::size_t i = 0; i < 80 + 3 * gaitd::WorkerPool::default_count(); ++i) {
    held.push_back(connect_to(socket));
  }
  ASSERT_TRUE(daemon->wait_for("accept failed")) << daemon->output();
  const auto cpu_before = cpu_time(pid);
  std::this_thread::sleep_for(2s);
  const auto cpu_spent = cpu_time(pid) - cpu_before;
  // Ten tries a second cost next to nothing; a spinning loop took a core.
  EXPECT_LT(cpu_spent, 500ms);
  // The first failure, and no more within the minute.
  EXPECT_EQ(daemon->lines_with({"accept failed"}).size(), 1u) << daemon->output();
  EXPECT_EQ(daemon->lines_with({"accept failed", "count=1"}).size(), 1u) << daemon->output();

  held.clear();
  EXPECT_EQ(
      hello(socket, 10s),
      R"({"jsonrpc":"2.0","id":1,"result":{"api_version":40,"daemon_version":"0.15.1","revision":null}})");
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait_exit(), 0) << daemon->output();
}

}  // namespace
