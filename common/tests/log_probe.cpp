// Logs one line per level under two targets, for the logging tests to run
// with different environments. With "stall" it logs a burst through the
// queue into a standard output nobody reads yet, then reads it and reports on standard error how
// many lines were dropped and whether the newest came out.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "zorl/log.hpp"
#include "zorl/log_queue.hpp"

namespace {

constexpr int BURST = 20000;

int stalled_output() {
  int fds[2];
  if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) return 1;
  zorl::log::queue_this_thread();
  for (int i = 0; i < BURST; ++i) zorl::log::info("gaitd::probe", "burst line", {{"n", i}});
  const auto dropped = zorl::log::dropped_lines();
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const std::string newest = "n=" + std::to_string(BURST - 1) + "\n";
  std::string seen;
  char buf[4096];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.find(newest) == std::string::npos && std::chrono::steady_clock::now() < until) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      seen.append(buf, static_cast<std::size_t>(n));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::fprintf(stderr, "dropped=%llu newest=%d\n", static_cast<unsigned long long>(dropped),
               seen.find(newest) != std::string::npos ? 1 : 0);
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "stall") == 0) return stalled_output();
  for (const char* target : {"zorl_control::bus", "gaitd::api"}) {
    zorl::log::debug(target, "debug line", {{"n", 1}});
    zorl::log::info(target, "info line",
                    {{"path", "/etc/robot/gaitd.toml"}, {"note", "two words"}});
    zorl::log::warn(target, "warn line");
  }
  return 0;
}
