/*
 * Runs a dbus-daemon of the test's own and publishes its address in an environment variable.
 * start() forks the daemon, reads the address line it prints to a pipe and returns the owner,
 * whose destructor ends the daemon's process group, reaps the daemon and unsets the variable.
 */
#include "corvane/testing/private_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace corvane::testing {

Result<PrivateBus> PrivateBus::start(std::string variable) {
  int address_pipe[2];
  if (pipe2(address_pipe, O_CLOEXEC) != 0) return corvane::fail("no pipe");
  const pid_t bus = fork();
  if (bus < 0) {
    close(address_pipe[0]);
    close(address_pipe[1]);
    return corvane::fail("cannot fork");
  }
  if (bus == 0) {
    // Its own process group, so that the bus and what it activated end together.
    setpgid(0, 0);
    dup2(address_pipe[1], 3);
    if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) dup2(quiet, STDERR_FILENO);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=3",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, a daemon that dies or cannot be executed gives end of file
  // at once, not a 20 second wait.
  close(address_pipe[1]);
  std::string address;
  pollfd ready{address_pipe[0], POLLIN, 0};
  char c = 0;
  while (poll(&ready, 1, 20'000) > 0 && read(address_pipe[0], &c, 1) == 1 && c != '\n')
    address.push_back(c);
  close(address_pipe[0]);
  if (address.empty()) {
    kill(-bus, SIGTERM);
    waitpid(bus, nullptr, 0);
    return corvane::fail("dbus-daemon did not start a bus");
  }
  setenv(variable.c_str(), address.c_str(), 1);
  return PrivateBus(bus, std::move(variable), std::move(address));
}

// The moved-from object keeps -1, so its destructor neither kills the bus nor unsets the variable.
PrivateBus::PrivateBus(PrivateBus&& other) noexcept
    : bus_(std::exchange(other.bus_, -1)),
      variable_(std::move(other.variable_)),
      address_(std::move(other.address_)) {}

PrivateBus::~PrivateBus() {
  if (bus_ <= 0) return;
  kill(-bus_, SIGTERM);
  waitpid(bus_, nullptr, 0);
  unsetenv(variable_.c_str());
}

}  // namespace corvane::testing
