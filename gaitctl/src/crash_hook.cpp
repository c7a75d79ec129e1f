#include "gaitctl/crash_hook.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

namespace gaitctl::crash_hook {

namespace {

// Signals that end the process, the faults first; each gets the terminal back
// and then its previous action.
constexpr std::array<int, 8> ending_signals = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                               SIGABRT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<const terminal::RawMode*> armed{nullptr};
std::atomic<int> armed_output{STDOUT_FILENO};
// A stop gave the terminal back and the process has not taken it again yet.
std::atomic<bool> suspended{false};
std::atomic<bool> resumed{false};
std::terminate_handler previous_terminate = nullptr;
std::array<struct sigaction, ending_signals.size()> previous_actions{};
struct sigaction stop_action {};
std::once_flag installed;

static_assert(std::atomic<const terminal::RawMode*>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void give_back_terminal() {
  if (const terminal::RawMode* mode = armed.exchange(nullptr))
    mode->restore_from_signal(armed_output.load());
}

void take_terminal_again() {
  if (const terminal::RawMode* mode = armed.load()) {
    mode->reenter_from_signal(armed_output.load());
    resumed.store(true);
  }
}

void on_ending_signal(int number) {
  give_back_terminal();
  for (std::size_t i = 0; i < ending_signals.size(); ++i)
    if (ending_signals[i] == number) sigaction(number, &previous_actions[i], nullptr);
  // Blocked while this handler runs: delivered to the previous action on return.
  raise(number);
}

void on_stop_signal(int) {
  int saved_errno = errno;
  if (const terminal::RawMode* mode = armed.load()) {
    mode->restore_from_signal(armed_output.load());
    suspended.store(true);
  }
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  raise(SIGTSTP);
  sigset_t only_stop;
  sigemptyset(&only_stop);
  sigaddset(&only_stop, SIGTSTP);
  // The pending stop takes effect here; the process goes on from here when continued.
  pthread_sigmask(SIG_UNBLOCK, &only_stop, nullptr);
  sigaction(SIGTSTP, &stop_action, nullptr);
  // The kernel drops the stop in a process group no shell watches over:
  // nothing continues the process then, so it takes the terminal back itself.
  if (suspended.exchange(false)) take_terminal_again();
  errno = saved_errno;
}

void on_continue_signal(int) {
  int saved_errno = errno;
  suspended.store(false);
  take_terminal_again();
  errno = saved_errno;
}

void on_terminate() {
  give_back_terminal();
  if (previous_terminate) previous_terminate();
  std::abort();
}

// Installs `handler` for `number` unless the signal was ignored; the action
// it replaced goes to `previous` when given.
void catch_signal(int number, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction before {};
  sigaction(number, nullptr, &before);
  if (previous) *previous = before;
  if (before.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

}  // namespace

void install() {
  std::call_once(installed, [] {
    previous_terminate = std::set_terminate(on_terminate);
    for (std::size_t i = 0; i < ending_signals.size(); ++i)
      catch_signal(ending_signals[i], on_ending_signal, &previous_actions[i]);
    catch_signal(SIGTSTP, on_stop_signal);
    sigaction(SIGTSTP, nullptr, &stop_action);
    catch_signal(SIGCONT, on_continue_signal);
  });
}

void arm(const terminal::RawMode* mode, int output) {
  armed_output.store(output);
  armed.store(mode);
}

void disarm() {
  armed.store(nullptr);
  suspended.store(false);
}

bool take_resumed() {
  return resumed.exchange(false);
}

void fatal_fault(std::string_view message) {
  give_back_terminal();
  std::string line = "gaitctl: internal fault: " + std::string(message) + "\n";
  (void)terminal::write_all(STDERR_FILENO, line);
  std::abort();
}

}  // namespace gaitctl::crash_hook
