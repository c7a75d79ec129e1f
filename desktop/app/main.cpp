// corvane: start-up wiring only; everything it does lives in the libraries.
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "corvane/shell/setup_hook.hpp"
#include "corvane/shell/startup.hpp"
#include "linux_framework.hpp"

int main() {
  // A peer that closes a socket must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  auto app = corvane::shell::assemble();
  app->setup_hook = corvane::shell::setup_hook;
  corvane::app::LinuxFramework framework;
  corvane::shell::launch(*app, framework);
  // The blocking pool takes no more work and its threads end here, while
  // the desktop they may still use exists; a task that needs longer than
  // the grace (a download half-way) ends with the process.
  (void)app->stop_blocking_work(std::chrono::seconds(3));
  // Not a return: the meeting thread still uses the desktop, which leaving
  // main's scope would take down under it.
  std::exit(0);
}
