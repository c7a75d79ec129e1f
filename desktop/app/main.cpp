// corvane: start-up wiring only; everything it does lives in the libraries.
#include <chrono>
#include <csignal>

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
  // The loop has ended. The threads that use the desktop end first, then the
  // blocking work, while the desktop still exists; a task that needs longer
  // than the grace (a download half-way) ends the process there. Then the
  // desktop goes, and the application after it.
  app->stop(std::chrono::seconds(3));
  return 0;
}
