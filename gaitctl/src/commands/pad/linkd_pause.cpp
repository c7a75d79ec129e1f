#include <gaitctl/commands/pad/linkd_pause.hpp>
#include <gaitctl/commands/pad/quiet_child.hpp>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace gaitctl {

namespace {

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

bool linkd_active() {
  return run_quietly({"systemctl", "is-active", "--quiet", "linkd.service"});
}

LinkdPause::LinkdPause() {
  const sigset_t set = ending_signals();
  // Blocked before the watcher starts, so it inherits the mask and the
  // signals can only reach it through sigwaitinfo.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::thread([this] { watch(); });
}

LinkdPause::~LinkdPause() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  pthread_kill(watcher_.native_handle(), SIGTERM);
  watcher_.join();
  const sigset_t set = ending_signals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool LinkdPause::stop() {
  // Held across the stop, so a signal meanwhile waits to see whether it took.
  std::lock_guard lock(mutex_);
  stopped_ = run_quietly({"systemctl", "stop", "linkd.service"});
  return stopped_;
}

void LinkdPause::resume() {
  std::lock_guard lock(mutex_);
  resume_locked();
}

void LinkdPause::resume_locked() {
  if (!stopped_) return;
  stopped_ = false;
  if (!run_quietly({"systemctl", "start", "linkd.service"})) {
    std::fputs(
        "warning: could not start linkd again, so the phone path is down until:\n    sudo "
        "systemctl start linkd\n",
        stderr);
  }
}

void LinkdPause::watch() {
  const sigset_t set = ending_signals();
  siginfo_t info{};
  int number = -1;
  do {
    number = sigwaitinfo(&set, &info);
  } while (number < 0 && errno == EINTR);
  if (number < 0) return;
  {
    std::lock_guard lock(mutex_);
    // Only the destructor signals from inside this process.
    const bool own_wake_up = info.si_pid == ::getpid();
    if (closing_ && own_wake_up) return;
    resume_locked();
  }
  // End the process by the signal, as the default action would have.
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
}

}  // namespace gaitctl
