/*
 * Builds the policy controller from resolved parameters, either in the calling thread or on a
 * detached one. The direct path is load_or_hold(), which logs a failure and records it in the
 * shared cells. The background path is PolicyLoad::start(): the thread runs the same
 * build_controller() and sends its result once through a channel shared by one sender and one
 * receiver. poll_loader() checks that channel without blocking and stores the first outcome. A
 * sender destroyed before it delivered marks the channel, so the poll ends with an error instead
 * of waiting forever.
 */
#include "zorl_control/policy/policy_loader.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "json/reader.hpp"
#include "zorl/helper_thread.hpp"
#include "zorl/log.hpp"

namespace zorl_control::policy {
namespace {

namespace fs = std::filesystem;
using gaitd_params::ResolvedPolicyParams;

std::string shown(const std::optional<fs::path>& path) {
  return path ? path->string() : "none";
}

PolicySetPaths set_paths(const ResolvedPolicyParams& resolved) {
  PolicySetPaths paths{.walk = resolved.walk,
                       .stand = resolved.stand,
                       .sitstand = resolved.sitstand,
                       .ground_pick = resolved.ground_pick};
  // Skill paths keep the order of resolved.skills, because describe_models() later asks for skill
  // i by the same index.
  for (const gaitd_params::SkillDef& skill : resolved.skills) {
    paths.skills.push_back(skill.model_path());
  }
  return paths;
}

std::shared_ptr<const json::Value> describe_models(const PolicySet& policies,
                                                   const ResolvedPolicyParams& resolved) {
  json::Object description;
  description.insert_or_assign("walk", identity_json(policies.identity(ModelKind::walk, 0)));
  description.insert_or_assign("stand", identity_json(policies.identity(ModelKind::stand, 0)));
  description.insert_or_assign("sitstand",
                               identity_json(policies.identity(ModelKind::sitstand, 0)));
  description.insert_or_assign("ground_pick",
                               identity_json(policies.identity(ModelKind::ground_pick, 0)));
  for (std::size_t i = 0; i < resolved.skills.size(); ++i) {
    description.insert_or_assign(resolved.skills[i].name,
                                 identity_json(policies.identity(ModelKind::skill, i)));
  }
  return std::make_shared<const json::Value>(std::move(description));
}

ControllerTuning tuning_of(const ResolvedPolicyParams& resolved) {
  return ControllerTuning{
      .head_lowpass = resolved.head_lowpass,
      .legs_lowpass = resolved.legs_lowpass,
      .action_scale = resolved.action_scale,
      .standing_action_scale = resolved.standing_action_scale,
      .standing_gain_ratio = resolved.standing_gain_ratio,
      .gain = resolved.gain,
      .ground_pick_period = resolved.ground_pick_period,
      .ground_pick_end_phase = resolved.ground_pick_end_phase,
      .ground_pick_action_scale = resolved.ground_pick_action_scale,
      .ground_pick_gain_ratio = resolved.ground_pick_gain_ratio,
      // The posture script ramps into the seat and unwinds out of it.
      .rise_duration_s = resolved.posture_unwind_s,
      .sit_duration_s = resolved.posture_ramp_s,
  };
}

}  // namespace

// Writes the identity as JSON text and parses it back into a value. If either half fails, the
// result is a warning in the log and a default value, so a description problem does not stop a
// model from loading.
json::Value identity_json(const deployment::DeploymentIdentity* identity) {
  auto text = deployment::DeploymentIdentity::write(identity);
  if (text) {
    if (auto value = json::parse(*text)) return std::move(*value);
  }
  zorl::log::warn(zorl::log::daemon_target, "model identity cannot be described",
                  {{"path", identity->path.string()},
                   {"error", text ? std::string("unreadable identity") : text.error().text}});
  return json::Value();
}

// Has three outcomes: an error when the set fails to load, an empty optional when the policy is
// disabled, and a controller otherwise. Callers must therefore test the optional even after
// success.
BuildResult build_controller(const ResolvedPolicyParams& resolved, bool limp_fall) {
  if (!resolved.enabled) {
    zorl::log::warn(zorl::log::daemon_target, "policy disabled; holding the startup pose");
    return std::optional<PolicyController>();
  }
  auto policies = PolicySet::load(set_paths(resolved), STAND_THRESHOLD);
  if (!policies) return std::unexpected(std::move(policies.error()));
  const bool roller = resolved.mode == gaitd_params::Mode::roller;
  // Either condition is enough: roller mode without limp_fall restricts the set to walking, and so
  // does limp_fall in walk mode.
  policies->set_walk_only(roller || limp_fall);

  zorl::log::warn(zorl::log::daemon_target, "policy loaded",
                  {{"mode", roller ? "roller" : "walk"},
                   {"walk", resolved.walk.string()},
                   {"stand", shown(resolved.stand)},
                   {"sitstand", shown(resolved.sitstand)},
                   {"ground_pick", shown(resolved.ground_pick)},
                   {"kicks", resolved.kick_left || resolved.kick_right},
                   {"roulade", shown(resolved.roulade)},
                   {"limp_fall", limp_fall}});

  // The description reads identities out of the set, so it is made before the set is moved into
  // the controller.
  auto description = describe_models(*policies, resolved);
  return std::optional<PolicyController>(std::in_place, tuning_of(resolved), std::move(*policies),
                                         resolved.skills, std::move(description));
}

// Returns an empty optional both for a disabled policy and for a failed load. The failure alone is
// logged as an error and written to cells.last_policy_error, which is how the two can be told
// apart.
std::optional<PolicyController> load_or_hold(const ResolvedPolicyParams& resolved, bool limp_fall,
                                             PolicyCells& cells) {
  BuildResult built = build_controller(resolved, limp_fall);
  if (built) return std::move(*built);
  const std::string text = built.error().text();
  zorl::log::error(zorl::log::daemon_target, "policy unavailable; holding the pose",
                   {{"error", text}});
  cells.last_policy_error.emplace(text);
  return std::nullopt;
}

namespace detail {

// Written once by the sender before it publishes `delivered`; read by the
// receiver only after it saw that state.
struct LoaderChannel {
  // The sender moves the state from waiting to delivered or to sender_gone. The receiver moves it
  // from delivered to sender_gone after taking the value.
  enum State : int { waiting, delivered, sender_gone };
  std::atomic<int> state{waiting};
  std::optional<LoaderResult> value;
};

}  // namespace detail

LoaderSender::LoaderSender(std::shared_ptr<detail::LoaderChannel> channel)
    : channel_(std::move(channel)) {}

LoaderSender& LoaderSender::operator=(LoaderSender&& other) noexcept {
  if (this != &other) {
    // Hangs up the old channel first, otherwise its receiver would keep seeing waiting. The
    // self-assignment test keeps a sender from closing its own channel here.
    hang_up();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

LoaderSender::~LoaderSender() {
  hang_up();
}

// Does nothing for a moved-from sender, whose channel is null.
void LoaderSender::hang_up() {
  if (!channel_) return;
  int expected = detail::LoaderChannel::waiting;
  // The exchange succeeds only from waiting, so destroying a sender after send() leaves a
  // delivered result in place for the receiver.
  channel_->state.compare_exchange_strong(expected, detail::LoaderChannel::sender_gone,
                                          std::memory_order_release);
  channel_.reset();
}

// Delivers at most once: a second call, or a call on a sender without a channel, drops its result.
// The relaxed load is enough because only the sender moves the state off waiting.
void LoaderSender::send(LoaderResult result) {
  if (!channel_ ||
      channel_->state.load(std::memory_order_relaxed) != detail::LoaderChannel::waiting) {
    return;
  }
  // The value must be complete before the release store below. The receiver's acquire load pairs
  // with that store and makes the value visible to it.
  channel_->value = std::move(result);
  channel_->state.store(detail::LoaderChannel::delivered, std::memory_order_release);
}

LoaderReceiver::LoaderReceiver(std::shared_ptr<detail::LoaderChannel> channel)
    : channel_(std::move(channel)) {}

// Never blocks, and writes to out only when it returns delivered. A result can be taken once; a
// later call returns sender_gone.
LoaderReceiver::State LoaderReceiver::try_receive(std::optional<LoaderResult>& out) {
  switch (channel_->state.load(std::memory_order_acquire)) {
    case detail::LoaderChannel::waiting:
      return State::waiting;
    case detail::LoaderChannel::delivered:
      out = std::move(channel_->value);
      // A moved-from optional still holds a value, so the emptied result is destroyed explicitly.
      channel_->value.reset();
      // The sender is done with the channel once it delivered.
      channel_->state.store(detail::LoaderChannel::sender_gone, std::memory_order_relaxed);
      return State::delivered;
    default:
      return State::sender_gone;
  }
}

std::pair<LoaderSender, LoaderReceiver> loader_channel() {
  auto channel = std::make_shared<detail::LoaderChannel>();
  return {LoaderSender(channel), LoaderReceiver(channel)};
}

void loader_thread_main(ResolvedPolicyParams resolved, bool limp_fall, LoaderSender sender) {
  BuildResult built = build_controller(resolved, limp_fall);
  if (built) {
    sender.send(std::move(*built));
  } else {
    sender.send(std::unexpected(built.error().text()));
  }
}

void loader_thread_entry(ResolvedPolicyParams resolved, bool limp_fall, LoaderSender sender) {
  try {
    // The sender is moved into the callee, so unwinding has destroyed it, and marked the channel,
    // before the handler below runs.
    loader_thread_main(std::move(resolved), limp_fall, std::move(sender));
  } catch (...) {
    // Nothing was sent and the sender is gone: the loop's poll reports the
    // thread as ended without a result.
    zorl::log::error(zorl::log::daemon_target, "the policy loading thread failed",
                     {{"error", panic_message(std::current_exception())}});
  }
}

// Returns as soon as the thread is started; the outcome arrives later through poll_loader(). An
// error here means that no thread was started, not that a model failed to load.
zorl::Result<PolicyLoad> PolicyLoad::start(ResolvedPolicyParams resolved, bool limp_fall) {
  auto [sender, receiver] = loader_channel();
  const auto started = zorl::start_detached(
      LOADER_THREAD_NAME,
      [resolved = std::move(resolved), limp_fall, sender = std::move(sender)]() mutable {
        loader_thread_entry(std::move(resolved), limp_fall, std::move(sender));
      });
  if (!started) return zorl::fail(started.error().message());
  return PolicyLoad{.loader = std::move(receiver)};
}

void poll_loader(PolicyLoad& load) {
  // The first outcome is final. Without this return, a poll after delivery would see sender_gone
  // and replace the loaded controller with LOADER_LOST_TEXT.
  if (load.result) return;
  std::optional<LoaderResult> received;
  switch (load.loader.try_receive(received)) {
    case LoaderReceiver::State::waiting:
      return;
    case LoaderReceiver::State::delivered:
      load.result = std::move(received);
      return;
    case LoaderReceiver::State::sender_gone:
      load.result = LoaderResult(std::unexpect, LOADER_LOST_TEXT);
      return;
  }
}

}  // namespace zorl_control::policy
