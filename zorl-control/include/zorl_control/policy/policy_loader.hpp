#pragma once
// Building a policy controller from a resolved slot configuration: at once on
// the calling thread (start-up, a mode switch), or on a thread "policy-load"
// of its own whose single answer the control loop polls once per tick without
// ever waiting (slot changes).
//
// The thread works on its own copies and touches nothing shared; it hands the
// finished controller over by move and ends. It is never joined: the loop
// learns that it died from the channel losing its sender. Logs under "gaitd".
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gaitd_params/policy.hpp"
#include "json/value.hpp"
#include "zorl/error.hpp"
#include "zorl_control/policy/policy_controller.hpp"
#include "zorl_control/policy/policy_slots_cells.hpp"

namespace zorl_control::policy {

inline constexpr double STAND_THRESHOLD = 0.05;  // m/s of command speed
inline constexpr const char* LOADER_THREAD_NAME = "policy-load";
inline constexpr const char* LOADER_LOST_TEXT = "the policy loading thread ended without a result";

// A controller, or none when the configuration switches policies off.
using BuildResult = PolicyResult<std::optional<PolicyController>>;
// What the thread sends: the same, with an error as its display text.
using LoaderResult = std::expected<std::optional<PolicyController>, std::string>;

// A model's identity as a JSON value, members by name; null without one, and
// null with a warning for a path that JSON cannot carry, rather than costing
// the robot its policy.
json::Value identity_json(const deployment::DeploymentIdentity* identity);

BuildResult build_controller(const gaitd_params::ResolvedPolicyParams& resolved, bool limp_fall);

// `build_controller`; an error is logged ("policy unavailable; holding the
// pose"), its text stored in `cells.last_policy_error`, and no controller
// returned, so the loop holds its pose.
std::optional<PolicyController> load_or_hold(const gaitd_params::ResolvedPolicyParams& resolved,
                                             bool limp_fall, PolicyCells& cells);

namespace detail {
struct LoaderChannel;
}

// The sending end; belongs to the loader thread. Dropped without a send, the
// receiver learns the thread is gone.
class LoaderSender {
 public:
  explicit LoaderSender(std::shared_ptr<detail::LoaderChannel> channel);
  LoaderSender(LoaderSender&&) noexcept = default;
  LoaderSender& operator=(LoaderSender&&) noexcept;
  ~LoaderSender();

  // Once; later sends are ignored, and so is a receiver already gone.
  void send(LoaderResult result);

 private:
  void hang_up();
  std::shared_ptr<detail::LoaderChannel> channel_;
};

// The receiving end; belongs to the loop. Never waits.
class LoaderReceiver {
 public:
  explicit LoaderReceiver(std::shared_ptr<detail::LoaderChannel> channel);

  enum class State { waiting, delivered, sender_gone };
  // `delivered` hands the result over once; afterwards the state stays
  // `sender_gone` with nothing to take.
  State try_receive(std::optional<LoaderResult>& out);

 private:
  std::shared_ptr<detail::LoaderChannel> channel_;
};

std::pair<LoaderSender, LoaderReceiver> loader_channel();

// The body of the "policy-load" thread: builds, sends once, returns.
void loader_thread_main(gaitd_params::ResolvedPolicyParams resolved, bool limp_fall,
                        LoaderSender sender);
// The thread's entry: names the thread, runs the body, ends.
void loader_thread_entry(gaitd_params::ResolvedPolicyParams resolved, bool limp_fall,
                         LoaderSender sender);

// One load on the side thread as the loop sees it.
struct PolicyLoad {
  LoaderReceiver loader;
  // Empty until the thread has answered or died.
  std::optional<LoaderResult> result{};

  // Starts a detached "policy-load" thread with its own copy of `resolved`;
  // the error text when the thread cannot be started.
  static zorl::Result<PolicyLoad> start(gaitd_params::ResolvedPolicyParams resolved,
                                        bool limp_fall);
};

// While the result slot is empty: fills it with the thread's answer, or with
// LOADER_LOST_TEXT when the thread ended without one. Never waits.
void poll_loader(PolicyLoad& load);

}  // namespace zorl_control::policy
