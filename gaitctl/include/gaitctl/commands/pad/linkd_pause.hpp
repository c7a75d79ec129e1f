#pragma once
// The phone-link service `linkd` paused while a gamepad bonds, on boards
// whose Bluetooth needs it, and started again however the command ends:
// after the answer has been shown (`resume`), or when SIGINT or SIGTERM
// arrives first, in which case the process then ends by that signal as it
// would have without the pause. Without this, Ctrl-C during a pairing left
// the phone link down until someone noticed.
//
// While a pause exists, the creating thread has SIGINT and SIGTERM blocked
// and one watcher thread waits for them; dropping the pause ends the watcher
// and unblocks them, so a signal that came meanwhile ends the process then.
// Create, stop and resume on one thread; `systemctl` is run directly.
#include <mutex>
#include <thread>

namespace gaitctl {

class LinkdPause {
 public:
  LinkdPause();
  ~LinkdPause();
  LinkdPause(const LinkdPause&) = delete;
  LinkdPause& operator=(const LinkdPause&) = delete;

  // `systemctl stop linkd.service`; true when it succeeded, and from then on
  // linkd is started again by `resume` or by a signal.
  bool stop();
  // `systemctl start linkd.service` when this pause stopped it and nothing
  // started it since; a warning on standard error when that fails.
  void resume();

 private:
  void watch();
  void resume_locked();

  std::mutex mutex_;
  bool stopped_ = false;
  bool closing_ = false;
  std::thread watcher_;
};

// Whether the service is running now (`systemctl is-active --quiet`).
bool linkd_active();

}  // namespace gaitctl
