#pragma once
// The thread "aplay-launcher": starts, ends and reaps the sound player's
// `aplay` children, so that the control thread never waits for a child to
// start or to die. It holds one child at a time: every request ends the
// child it holds (SIGKILL, reaped) before it starts the next, so two players
// never open the device together; a finished child is reaped the moment it
// exits. Its children die with it, and it lives as long as the player.
//
// Threading: the player (control thread) hands requests over with `play` and
// `silence`, which never block; of requests handed over faster than the
// launcher takes them only the newest is carried out. A request's progress
// is read from its `SoundJob` by the control thread without locking.
//
// Failures never reach the player as errors: a child that cannot start logs
// the job's debug line under "gaitd::sound" and marks the job failed; a
// writer thread that cannot be made logs the job's warning and marks it
// failed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zorl/helper_thread.hpp"
#include "zorl/notifier.hpp"
#include "zorl/owned_fd.hpp"
#include "zorl/swap_cell.hpp"

namespace gaitd::sound {

// The log target of the player and its launcher.
inline constexpr std::string_view log_target = "gaitd::sound";

enum class JobState : std::uint8_t {
  waiting,  // handed over, not started yet
  playing,
  ended,   // exited, or ended by a later request
  failed,  // could not start; nothing plays
};

// One `aplay` child to start. Built by the player, then read by the launcher.
struct SoundJob {
  std::vector<std::string> argv;  // argv[0] is "aplay"
  // Starts the writer thread on the child's input pipe; false when no thread
  // could be made. Empty: the child's input is the null device.
  std::move_only_function<bool(zorl::OwnedFd input)> feed;
  // The debug line when `aplay` cannot start, with `tag` as a field when set.
  std::string start_failure;
  std::string tag;
  // The warning when `feed` fails.
  std::string feed_failure;

  std::atomic<JobState> state{JobState::waiting};

  // Ended or failed: nothing of this job sounds any more.
  bool finished() const;
  bool failed() const { return state.load(std::memory_order_acquire) == JobState::failed; }
};

class AplayLauncher {
 public:
  // Starts the thread; without one (logged as a warning) every job fails at
  // once.
  AplayLauncher();
  // Ends the child it holds and stops the thread.
  ~AplayLauncher();
  AplayLauncher(const AplayLauncher&) = delete;
  AplayLauncher& operator=(const AplayLauncher&) = delete;

  void play(std::shared_ptr<SoundJob> job);
  // Ends whatever child it holds.
  void silence();

 private:
  struct Request {
    std::shared_ptr<SoundJob> job;  // none: silence
    bool stop = false;
  };
  void hand_over(Request request);
  void run();

  zorl::SwapCell<Request> request_;
  std::shared_ptr<zorl::Notifier> wake_;
  zorl::HelperThread thread_;
};

}  // namespace gaitd::sound
