/*
 * Runs aplay children on one helper thread, so that callers never wait for a spawn or a kill.
 * play(), silence() and the destructor each put a request into a single slot and notify; run()
 * takes it, ends the current child and starts the next job if there is one. A newer request
 * replaces one not yet taken. Progress goes back through the job's atomic state, which finished()
 * reads.
 */
#include "gaitd/sound/aplay_launcher.hpp"

#include <poll.h>

#include <optional>
#include <string_view>
#include <utility>

#include "zorl/child_process.hpp"
#include "zorl/log.hpp"

namespace gaitd::sound {
namespace {

// The child of the job being played.
struct Playing {
  zorl::ChildProcess child;
  std::shared_ptr<SoundJob> job;
};

// The state changes only after the kill, so whoever sees `ended` knows the kill has been issued.
void end(std::optional<Playing>& playing) {
  if (!playing) return;
  playing->child.kill();
  playing->job->state.store(JobState::ended, std::memory_order_release);
  playing.reset();
}

std::optional<Playing> start(const std::shared_ptr<SoundJob>& job) {
  // A job with a feed gets a pipe as standard input; one without reads the null device.
  const bool fed = static_cast<bool>(job->feed);
  auto child = zorl::ChildProcess::spawn(
      job->argv, {.input = fed ? zorl::ChildStream::pipe : zorl::ChildStream::null_device,
                  .die_with_parent = true});
  if (!child) {
    const std::string error = child.error().message();
    if (job->tag.empty()) {
      zorl::log::debug(log_target, job->start_failure, {{"error", error}});
    } else {
      zorl::log::debug(log_target, job->start_failure, {{"error", error}, {"tag", job->tag}});
    }
    job->state.store(JobState::failed, std::memory_order_release);
    return std::nullopt;
  }
  // The feed runs on the launcher thread and takes over the pipe's writing end. If it answers
  // false nothing would write to the child, so the child is killed.
  if (fed && !job->feed(child->take_input())) {
    zorl::log::warn(log_target, job->feed_failure);
    child->kill();
    job->state.store(JobState::failed, std::memory_order_release);
    return std::nullopt;
  }
  job->state.store(JobState::playing, std::memory_order_release);
  return Playing{std::move(*child), job};
}

}  // namespace

bool SoundJob::finished() const {
  // The acquire pairs with the launcher's release stores. A job still waiting to be started is not
  // finished.
  const JobState now = state.load(std::memory_order_acquire);
  return now == JobState::ended || now == JobState::failed;
}

AplayLauncher::AplayLauncher() {
  auto wake = zorl::Notifier::create();
  if (!wake) {
    zorl::log::warn(log_target, "no sound: cannot make the launcher's wake-up",
                    {{"error", wake.error().text}});
    return;
  }
  // Must be set before the thread starts, because run() uses it at once.
  wake_ = std::move(*wake);
  auto thread = zorl::HelperThread::start("aplay-launcher", [this] { run(); });
  if (!thread) {
    zorl::log::warn(log_target, "no sound: cannot start the aplay launcher",
                    {{"error", thread.error().message()}});
    return;
  }
  thread_ = std::move(*thread);
}

AplayLauncher::~AplayLauncher() {
  // The stop request makes run() kill the current child before it returns, so the join follows
  // soon after.
  hand_over({.job = nullptr, .stop = true});
  thread_.join();
}

void AplayLauncher::play(std::shared_ptr<SoundJob> job) {
  // Without a thread nobody would ever finish the job; marking it failed releases anyone polling
  // it.
  if (!thread_.joinable()) {
    job->state.store(JobState::failed, std::memory_order_release);
    return;
  }
  hand_over({.job = std::move(job)});
}

void AplayLauncher::silence() {
  // An empty request ends the current child and starts nothing.
  hand_over({});
}

void AplayLauncher::hand_over(Request request) {
  if (!wake_) return;
  request_.emplace(std::move(request));
  wake_->notify();
}

void AplayLauncher::run() {
  std::optional<Playing> playing;
  for (;;) {
    // poll skips a negative descriptor, so with no child only the wake-up is watched.
    pollfd watched[2] = {{wake_->native_handle(), POLLIN, 0},
                         {playing ? playing->child.exit_descriptor() : -1, POLLIN, 0}};
    // Without a process descriptor a playing child is looked at every 20 ms.
    const bool blind = playing && watched[1].fd < 0;
    if (::poll(watched, 2, blind ? 20 : -1) < 0) continue;
    // Looked at before the request, so a child that ended by itself is not killed as well.
    if (playing && playing->child.exited()) {
      playing->job->state.store(JobState::ended, std::memory_order_release);
      playing.reset();
    }
    if (!wake_->try_take()) continue;
    const auto request = request_.exchange(nullptr);
    // Two quick notifies can leave a wake-up whose request was already taken.
    if (!request) continue;
    end(playing);
    if (request->stop) return;
    if (request->job) playing = start(request->job);
  }
}

}  // namespace gaitd::sound
