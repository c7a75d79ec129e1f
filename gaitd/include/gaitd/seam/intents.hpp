#pragma once
// Intents: the only way the API side of the daemon reaches the control loop.
//
// Connection tasks write requests here from any thread; the control thread
// reads them once per tick. Every member is a swap cell of an immutable value,
// an atomic word, or a short list under its own mutex. Writers never wait for
// the loop, and the loop never waits for a writer: it takes the reboot list
// with a non-blocking lock.
//
// Time stamps (`at_us`) count microseconds from `epoch`, the creation of the
// record, on the clock given at construction. An age is the present count
// minus a stamp, or 0 for a stamp in the future.
//
// One-shot members (skill_bits, sound_bits, lifecycle, theremin_request,
// chorale_request, shutdown_request, mode_request) are consumed by the loop
// with an atomic exchange against their "none" value, so each request is seen
// once; a second request before the next tick replaces the first (bytes) or
// joins it (bits).
//
// Also held here: the chorale reports of other robots (at most 64, oldest
// dropped first) and the pending slot change, which a newer one replaces.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "gaitd/seam/drop_oldest_list.hpp"
#include "rpc/chorale_records.hpp"
#include "zorl/clock.hpp"
#include "zorl/state_word.hpp"
#include "zorl/swap_cell.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace gaitd {

struct VelocityIntent {
  double vx = 0.0;
  double vy = 0.0;
  double vyaw = 0.0;
  std::uint64_t at_us = 0;
  // False until the first `robot.move`: the initial value is no command.
  bool given = false;
};

struct HeadIntent {
  double neck_pitch = 0.0;
  double head_pitch = 0.0;
  double head_yaw = 0.0;
  double head_roll = 0.0;
  std::uint64_t at_us = 0;
};

struct PoseIntent {
  double z = 0.0;
  double roll = 0.0;
  double pitch = 0.0;
  bool active = false;
};

// A skill asked by index, with the state word and request_seq of the moment,
// so the loop can tell a request made before the latest drop or enable change.
struct MotionRequest {
  std::uint64_t skill;
  std::uint64_t state;
  std::uint64_t seq;
};

// The hold of the wheee ride.
struct SoundHold {
  std::uint64_t at_us = 0;
  bool on = false;
};

enum class LifecycleRequest : std::uint8_t { none = 0, init = 1, relax = 2, home = 3 };
enum class HoldState : std::uint8_t { Fresh = 0, Off = 1, Stale = 2 };

// skill_bits: 1 ground pick, 2 sit toggle, 4 << i the configured skill at i.
inline constexpr std::uint32_t SKILL_BIT_GROUND_PICK = 1;
inline constexpr std::uint32_t SKILL_BIT_SIT_TOGGLE = 2;
inline constexpr std::size_t SKILL_BIT_POSITIONS = 30;
constexpr std::uint32_t skill_bit(std::size_t position) {
  return std::uint32_t{4} << position;
}

// Sound tags in order: alarm, greet, inquire, peck, chirp, coo, wheee. The
// first six are one-shot bits; wheee is a hold.
inline constexpr std::uint8_t SOUND_TAG_WHEEE = 6;
inline constexpr std::uint64_t SOUND_HOLD_FRESH_US = 300'000;

inline constexpr std::uint8_t THEREMIN_ON = 1, THEREMIN_OFF = 2;
inline constexpr std::uint8_t CHORALE_START = 1, CHORALE_STOP = 2;
inline constexpr std::uint8_t MODE_NONE = 255;

inline constexpr std::size_t HEARD_CAPACITY = 64;

// state word: bit 0 policy enabled; the rest (word >> 1) the generation,
// raised by one on every enable or disable.
inline constexpr std::uint64_t POLICY_ENABLED_BIT = 1;

// The loop's copy of the continuous intents for one tick.
struct IntentsView {
  double vx = 0.0;
  double vy = 0.0;
  double vyaw = 0.0;
  zorl::Duration velocity_age{};
  bool velocity_given = false;
  // neck_pitch, head_pitch, head_yaw, head_roll
  std::array<double, 4> head{};
  PoseIntent pose;
  double mouth = 0.0;
  // False until the first `robot.mouth`: the mouth then keeps the policy's target.
  bool mouth_given = false;
  bool policy_enabled = false;
  std::uint64_t generation = 0;
};

class Intents {
 public:
  // `clock` must outlive the record.
  explicit Intents(const zorl::Clock& clock = zorl::MonotonicClock::instance());
  Intents(const Intents&) = delete;
  Intents& operator=(const Intents&) = delete;

  void set_velocity(double vx, double vy, double vyaw);
  void set_head(double neck_pitch, double head_pitch, double head_yaw, double head_roll);
  void set_pose(double z, double roll, double pitch, bool active);
  void set_mouth(double open);
  // Keeps the latest HEARD_CAPACITY reports; the oldest goes first.
  void push_heard(rpc::ChoraleHeard heard);
  // Every report since the last take, oldest first.
  std::vector<rpc::ChoraleHeard> take_heard();
  // The same into `into`, whose capacity the loop keeps from tick to tick.
  void take_heard_into(std::vector<rpc::ChoraleHeard>& into);

  // Raises request_seq, then drops a pending motion request.
  void drop_motion_request();
  void request_init();
  void request_home();
  void request_relax();
  // The loop reboots these servos; a newer list replaces one not yet taken.
  // False, with nothing changed, when the list's lock cannot be taken.
  bool request_reboot(std::vector<std::uint8_t> servo_ids);
  void request_shutdown();
  void request_theremin(bool on);
  void request_chorale(bool on, std::optional<std::uint8_t> piece);
  void request_mode(std::uint8_t mode);
  // Index below SKILL_BIT_POSITIONS: a new motion request; otherwise nothing.
  void request_skill(std::uint64_t index);
  bool motion_request_pending() const;
  // A tag other than wheee sets its bit; wheee holds the ride, on unless
  // `hold` says false.
  void request_sound(std::uint8_t tag, std::optional<bool> hold);
  HoldState hold_state() const;
  // Replaces a change the loop has not taken yet.
  void request_policy_change(zorl_control::policy::SlotChange change);
  std::optional<zorl_control::policy::SlotChange> take_slot_change();

  // Enable: the word w becomes w + 3 unless bit 0 is set (then unchanged).
  // Disable: drops the motion request and the skill bits, then w becomes
  // (w with bit 0 cleared) + 2, so the generation rises even when disabled.
  void set_policy_enabled(bool enable);

  // The loop's side, once per tick.
  IntentsView read() const;
  // The pending sound tags in ascending order; each request is seen once.
  std::vector<std::uint8_t> take_sounds();
  // The pending reboot list; nothing while a writer holds its lock.
  std::optional<std::vector<std::uint8_t>> take_reboot();

  // Microseconds since epoch, now.
  std::uint64_t now_us() const;
  // The clock of the stamps; the API side's present.
  const zorl::Clock& clock() const { return clock_; }

  // The members, for the loop's exchanges and reads.
  const zorl::Instant epoch;
  zorl::SwapCell<VelocityIntent> velocity;
  zorl::SwapCell<HeadIntent> head;
  zorl::SwapCell<PoseIntent> pose;
  std::atomic<double> mouth{0.0};
  std::atomic<bool> mouth_given{false};
  zorl::StateWord state{0};
  zorl::SwapCell<MotionRequest> motion_request;
  std::atomic<std::uint64_t> request_seq{0};
  zorl::SwapCell<zorl_control::policy::SlotChange> slot_change;
  zorl::SwapCell<SoundHold> sound_hold;
  std::atomic<std::uint32_t> skill_bits{0};
  std::atomic<std::uint32_t> sound_bits{0};
  std::atomic<std::uint8_t> lifecycle{0};
  std::atomic<std::uint8_t> theremin_request{0};
  std::atomic<std::uint8_t> chorale_request{0};
  std::atomic<std::uint8_t> chorale_piece{0};
  std::atomic<std::uint8_t> shutdown_request{0};
  std::atomic<std::uint8_t> mode_request{MODE_NONE};

 private:
  const zorl::Clock& clock_;

  std::uint64_t age_us(std::uint64_t stamp) const;

  DropOldestList<rpc::ChoraleHeard> heard_{HEARD_CAPACITY};
  std::mutex reboot_lock_;
  std::optional<std::vector<std::uint8_t>> reboot_request_;
};

}  // namespace gaitd
