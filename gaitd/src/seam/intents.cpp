/*
 * Carries requests from the callers that make them to the loop that takes them. Continuous targets
 * such as velocity and head sit in cells where the newest value replaces the last, and read()
 * collects them; one-off requests wait until they are taken. Whether the policy is enabled shares
 * one word with a generation count, and request_seq sets motion requests made before a
 * cancellation apart from later ones.
 */
#include "gaitd/seam/intents.hpp"

#include <memory>
#include <system_error>
#include <utility>

namespace gaitd {

Intents::Intents(const zorl::Clock& clock) : epoch(clock.now()), clock_(clock) {
  // read() and hold_state() dereference these cells without a null check, so each must hold a
  // value from the start.
  velocity.emplace();
  head.emplace();
  pose.emplace();
  sound_hold.emplace();
}

std::uint64_t Intents::now_us() const {
  const auto elapsed = clock_.now() - epoch;
  if (elapsed <= zorl::Duration::zero()) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

std::uint64_t Intents::age_us(std::uint64_t stamp) const {
  const std::uint64_t now = now_us();
  // A stamp ahead of now gives 0; the unsigned subtraction 100 - 120 would otherwise wrap to a
  // huge age.
  return now > stamp ? now - stamp : 0;
}

void Intents::set_velocity(double vx, double vy, double vyaw) {
  velocity.emplace(VelocityIntent{vx, vy, vyaw, now_us(), true});
}

void Intents::set_head(double neck_pitch, double head_pitch, double head_yaw, double head_roll) {
  head.emplace(HeadIntent{neck_pitch, head_pitch, head_yaw, head_roll, now_us()});
}

void Intents::set_pose(double z, double roll, double pitch, bool active) {
  pose.emplace(PoseIntent{z, roll, pitch, active});
}

void Intents::set_mouth(double open) {
  mouth.store(open, std::memory_order_release);
  mouth_given.store(true, std::memory_order_release);
}

void Intents::push_heard(rpc::ChoraleHeard heard) {
  heard_.push(std::move(heard));
}

std::vector<rpc::ChoraleHeard> Intents::take_heard() {
  return heard_.take();
}

void Intents::take_heard_into(std::vector<rpc::ChoraleHeard>& into) {
  heard_.take_into(into);
}

void Intents::drop_motion_request() {
  // The number goes up before the cell is cleared, so a request_skill() that read the old number
  // and stores after the clear leaves a request with an outdated number.
  request_seq.fetch_add(1, std::memory_order_acq_rel);
  motion_request.reset();
}

void Intents::request_init() {
  drop_motion_request();
  skill_bits.store(0, std::memory_order_release);
  lifecycle.store(static_cast<std::uint8_t>(LifecycleRequest::init), std::memory_order_release);
}

void Intents::request_home() {
  drop_motion_request();
  skill_bits.store(0, std::memory_order_release);
  lifecycle.store(static_cast<std::uint8_t>(LifecycleRequest::home), std::memory_order_release);
}

void Intents::request_relax() {
  set_policy_enabled(false);
  lifecycle.store(static_cast<std::uint8_t>(LifecycleRequest::relax), std::memory_order_release);
}

bool Intents::request_reboot(std::vector<std::uint8_t> servo_ids) {
  // Locking can fail only with a system error; the list must then not be
  // lost silently, so the caller is told and nothing else changes.
  std::unique_lock<std::mutex> lock;
  try {
    lock = std::unique_lock(reboot_lock_);
  } catch (const std::system_error&) {
    return false;
  }
  set_policy_enabled(false);
  reboot_request_ = std::move(servo_ids);
  return true;
}

void Intents::request_shutdown() {
  drop_motion_request();
  shutdown_request.store(1, std::memory_order_release);
}

void Intents::request_theremin(bool on) {
  theremin_request.store(on ? THEREMIN_ON : THEREMIN_OFF, std::memory_order_release);
}

void Intents::request_chorale(bool on, std::optional<std::uint8_t> piece) {
  // The piece goes first: the loop reads it after it takes the request.
  chorale_piece.store(piece.value_or(0), std::memory_order_release);
  chorale_request.store(on ? CHORALE_START : CHORALE_STOP, std::memory_order_release);
}

void Intents::request_mode(std::uint8_t mode) {
  mode_request.store(mode, std::memory_order_release);
}

void Intents::request_skill(std::uint64_t index) {
  if (index >= SKILL_BIT_POSITIONS) return;
  // Stamps the request with the policy word and sequence number of this moment, so that a later
  // policy change or cancellation can be detected.
  motion_request.emplace(
      MotionRequest{index, state.load(), request_seq.load(std::memory_order_acquire)});
}

bool Intents::motion_request_pending() const {
  return motion_request.load() != nullptr;
}

void Intents::request_sound(std::uint8_t tag, std::optional<bool> hold) {
  // SOUND_TAG_WHEEE is held, not queued: each call renews the time that hold_state() measures
  // from, and an absent hold counts as true. Lower tags set one bit each, so repeats before
  // take_sounds() merge into one; higher tags are ignored.
  if (tag == SOUND_TAG_WHEEE) {
    sound_hold.emplace(SoundHold{now_us(), hold.value_or(true)});
  } else if (tag < SOUND_TAG_WHEEE) {
    sound_bits.fetch_or(std::uint32_t{1} << tag, std::memory_order_acq_rel);
  }
}

HoldState Intents::hold_state() const {
  const auto hold = sound_hold.load();
  if (!hold->on) return HoldState::Off;
  return age_us(hold->at_us) < SOUND_HOLD_FRESH_US ? HoldState::Fresh : HoldState::Stale;
}

void Intents::request_policy_change(zorl_control::policy::SlotChange change) {
  slot_change.emplace(std::move(change));
}

std::optional<zorl_control::policy::SlotChange> Intents::take_slot_change() {
  const auto taken = slot_change.exchange(nullptr);
  if (!taken) return std::nullopt;
  return *taken;
}

void Intents::set_policy_enabled(bool enable) {
  if (enable) {
    // Adding 3 to a disabled word sets the enabled bit and raises the generation above it by one:
    // 4 (generation 2, off) becomes 7 (generation 3, on). Enabling again changes nothing.
    state.fetch_update([](std::uint64_t w) { return (w & POLICY_ENABLED_BIT) ? w : w + 3; });
    return;
  }
  drop_motion_request();
  skill_bits.store(0, std::memory_order_release);
  // 7 becomes 8, which is generation 4 and off. Disabling again gives 10, so each disable starts a
  // new generation.
  state.fetch_update([](std::uint64_t w) { return (w & ~POLICY_ENABLED_BIT) + 2; });
}

IntentsView Intents::read() const {
  const auto v = velocity.load();
  const auto h = head.load();
  // Loaded once so that policy_enabled and generation belong together; the cells are loaded one by
  // one and may stem from different moments.
  const std::uint64_t word = state.load();
  return IntentsView{
      .vx = v->vx,
      .vy = v->vy,
      .vyaw = v->vyaw,
      .velocity_age = std::chrono::microseconds(age_us(v->at_us)),
      .velocity_given = v->given,
      .head = {h->neck_pitch, h->head_pitch, h->head_yaw, h->head_roll},
      .pose = *pose.load(),
      .mouth = mouth.load(std::memory_order_acquire),
      .mouth_given = mouth_given.load(std::memory_order_acquire),
      .policy_enabled = (word & POLICY_ENABLED_BIT) != 0,
      .generation = word >> 1,
  };
}

std::vector<std::uint8_t> Intents::take_sounds() {
  const std::uint32_t bits = sound_bits.exchange(0, std::memory_order_acq_rel);
  std::vector<std::uint8_t> tags;
  for (std::uint8_t tag = 0; tag < SOUND_TAG_WHEEE; ++tag)
    if (bits & (std::uint32_t{1} << tag)) tags.push_back(tag);
  return tags;
}

std::optional<std::vector<std::uint8_t>> Intents::take_reboot() {
  // Does not wait for the lock: nullopt means no request or a busy lock, and in the second case
  // the list stays for a later call.
  std::unique_lock lock(reboot_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return std::exchange(reboot_request_, std::nullopt);
}

}  // namespace gaitd
