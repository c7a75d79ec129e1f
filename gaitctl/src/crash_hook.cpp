#include "gaitctl/crash_hook.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

namespace gaitctl::crash_hook {

namespace {

constexpr std::array<int, 5> fatal_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<const terminal::RawMode*> armed{nullptr};
std::terminate_handler previous_terminate = nullptr;
std::array<struct sigaction, 5> previous_actions{};
std::once_flag installed;

void give_back_terminal() {
  if (const terminal::RawMode* mode = armed.exchange(nullptr)) mode->restore_from_signal();
}

void on_fatal_signal(int number) {
  give_back_terminal();
  for (std::size_t i = 0; i < fatal_signals.size(); ++i)
    if (fatal_signals[i] == number) sigaction(number, &previous_actions[i], nullptr);
  // Blocked while this handler runs: delivered to the previous handler on return.
  raise(number);
}

void on_terminate() {
  give_back_terminal();
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

void install() {
  std::call_once(installed, [] {
    previous_terminate = std::set_terminate(on_terminate);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < fatal_signals.size(); ++i)
      sigaction(fatal_signals[i], &action, &previous_actions[i]);
  });
}

void arm(const terminal::RawMode* mode) {
  armed.store(mode);
}

void disarm() {
  armed.store(nullptr);
}

void fatal_fault(std::string_view message) {
  give_back_terminal();
  std::string line = "gaitctl: internal fault: " + std::string(message) + "\n";
  (void)terminal::write_all(STDERR_FILENO, line);
  std::abort();
}

}  // namespace gaitctl::crash_hook
