#pragma once
// The Home pose and the servo firmware position gain P of the deployed policy.
//
// The deployment installs both once per process; before that (or when nothing
// installs them) every reader gets the built-in defaults. Safe from any
// thread: a reader sees either the default or the complete installed value,
// concurrent installs are serialised and exactly one wins, and readers take no
// lock.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "zorl/error.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::deployment {

// JOINT_NAMES order; the right leg mirrors the left with roll, pitch, knee and
// ankle signs reversed.
inline constexpr io::Joints DEFAULT_HOME = {
    0.0,    -0.0873, -0.4579, -0.0049, 0.453,    // left leg
    0.3491, 0.3491,  0.0,     0.0,     0.0,      // neck, head, mouth
    0.0,    0.0873,  0.4579,  0.0049,  -0.453};  // right leg

inline constexpr std::uint8_t DEFAULT_FIRMWARE_P = 5;

// A cell that is empty until its first successful offer and then keeps that
// value for good.
template <class T>
class SetOnce {
 public:
  // False when the cell was already set; the held value is unchanged then.
  bool offer(const T& value) {
    std::lock_guard lock(offer_mutex_);
    if (set_.load(std::memory_order_relaxed)) return false;
    value_ = value;
    set_.store(true, std::memory_order_release);
    return true;
  }
  const T* get() const { return set_.load(std::memory_order_acquire) ? &value_ : nullptr; }

 private:
  std::mutex offer_mutex_;
  std::atomic<bool> set_{false};
  T value_{};
};

// The Home cell and the gains cell. The process has one (below); tests build
// their own.
class HomeAndGains {
 public:
  // Home first, then the gain. "deployment Home already initialized" leaves
  // both cells as they were; "deployment gains already initialized" keeps the
  // Home just installed.
  zorl::Result<void> install(const io::Joints& home, std::uint8_t firmware_p);
  io::Joints home_pose() const;
  std::uint8_t firmware_p() const;

 private:
  SetOnce<io::Joints> home_;
  SetOnce<std::uint8_t> gains_;
};

// The process-wide cells.
zorl::Result<void> install_home_and_gains(const io::Joints& home, std::uint8_t bam_kp_fw);
io::Joints home_pose();
// The firmware P the ZO1910 gain handling writes: installed, else 5.
std::uint8_t firmware_position_gain();

}  // namespace zorl_control::deployment
