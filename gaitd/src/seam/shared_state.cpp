#include "gaitd/seam/shared_state.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "gaitd/seam/sound_bank.hpp"
#include "zorl/block_pool.hpp"

namespace gaitd {
namespace {

json::Value initial_startup_document() {
  return json::Value(json::Object{{"steps", json::Value(json::Object{})}});
}

std::uint64_t whole_microseconds(zorl::Duration period) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
  const auto nanos = (period - seconds).count();
  return static_cast<std::uint64_t>(seconds.count()) * 1'000'000 +
         static_cast<std::uint64_t>(nanos) / 1000;
}

// The wrappers come from a block pool, like the states.
std::shared_ptr<const PublishedState> published(std::shared_ptr<const rpc::RobotState> state) {
  return std::allocate_shared<const PublishedState>(zorl::PooledAllocator<PublishedState>(),
                                                    std::move(state),
                                                    zorl::MonotonicClock::instance().now());
}

// As many wrappers as a full state ring and a few readers hold, made once
// and let go, so that no publication grows the pool.
void make_room_for_published_states() {
  constexpr std::size_t READERS = 8;
  std::vector<std::shared_ptr<const PublishedState>> held;
  held.reserve(STATE_TX_CAPACITY + READERS);
  for (std::size_t i = 0; i < STATE_TX_CAPACITY + READERS; ++i) held.push_back(published(nullptr));
}

// While the loop swaps a snapshot in, the cell's node for it and the one for
// the last are alive together: both made once now, the cell left empty.
void make_room_for_snapshots(zorl::SwapCell<RobotSnapshot>& cell) {
  const auto placeholder = std::make_shared<const RobotSnapshot>();
  cell.store(placeholder);
  cell.store(placeholder);
  cell.store(nullptr);
}

}  // namespace

zorl::Result<std::shared_ptr<SharedState>> SharedState::create(SharedStateInputs inputs,
                                                               const zorl::Clock& clock) {
  auto control_exited = zorl::Notifier::create();
  if (!control_exited) return std::unexpected(control_exited.error());
  auto raw_wake = zorl::Notifier::create();
  if (!raw_wake) return std::unexpected(raw_wake.error());
  make_room_for_published_states();
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<SharedState> shared(
      new SharedState(inputs, clock, std::move(*control_exited), std::move(*raw_wake)));
  make_room_for_snapshots(shared->snapshot);
  return shared;
}

// Members come up in declaration order: the channels and started_at first,
// then the configuration (sound bank scan, control period), then the policy
// descriptions in the body.
SharedState::SharedState(const SharedStateInputs& in, const zorl::Clock& clock,
                         std::shared_ptr<zorl::Notifier> exited,
                         std::shared_ptr<zorl::Notifier> wake)
    : startup(initial_startup_document()),
      control_exited(std::move(exited)),
      started_at(clock.now()),
      raw_wake(std::move(wake)),
      params_path(in.params_path),
      control_period_us(whole_microseconds(in.params.control_period())),
      min_achieved_hz(in.params.update_gate.min_achieved_hz),
      stall_periods(in.params.update_gate.stall_periods),
      max_consecutive_errors(in.params.update_gate.max_consecutive_errors),
      native_bus(in.params.bus.protocol == gaitd_params::BusProtocol::feetech),
      policies_enabled(in.params.policy.enabled),
      sound_bank_present(in.params.audio.enabled && sound_bank::has_clips(in.params.audio.bank)),
      theremin_enabled(in.params.theremin.enabled && in.params.audio.enabled),
      chorale_accept(in.params.chorale.accept),
      unhealthy(in.unhealthy),
      busy(in.busy),
      read_only(in.read_only),
      commissioning(in.commissioning),
      systemd_run(in.systemd_run),
      read_installed_set(in.read_installed_set) {
  const auto& section = in.params.policy;
  models.emplace(zorl_control::policy::configured_models(
      section.resolve_with_manifest(in.read_installed_set())));
  slot_sources.emplace(zorl_control::policy::slot_sources(
      section, section.resolve_with_manifest(in.read_installed_set()), in.slot_problems));
  locomotion_mode.store(section.mode == gaitd_params::Mode::roller
                            ? zorl_control::policy::MODE_ROLLER_CROUCH
                            : zorl_control::policy::MODE_WALK,
                        std::memory_order_release);
}

void SharedState::publish_snapshot(RobotSnapshot next) {
  std::shared_ptr<const rpc::RobotState> state = next.state;
  snapshot.emplace(std::move(next));
  wake_readers(std::move(state));
}

void SharedState::publish_snapshot(std::shared_ptr<const RobotSnapshot> next) {
  std::shared_ptr<const rpc::RobotState> state = next->state;
  snapshot.store(std::move(next));
  wake_readers(std::move(state));
}

void SharedState::wake_readers(std::shared_ptr<const rpc::RobotState> state) {
  // Nobody listens to the raw stream: leave its task asleep.
  if (raw_tx.receiver_count() != 0) raw_wake->notify();
  // Nobody subscribes to states: no wrapper to build. A tick with
  // subscribers does not allocate either.
  if (state && state_tx.receiver_count() != 0) state_tx.send(published(std::move(state)));
}

}  // namespace gaitd
