#pragma once
// The worker's ear for the room: per block of 512 samples (32 ms) it follows
// the background level, keeps scoring forced for about a second after a loud
// block, and tells short sounds (Noise) from longer ones (Voice). Sounds that
// last over about 3 s count as background and raise the floor instead.
//
// Owned by the pet-worker thread; survives recorder restarts.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pet_detect {

// The log target of the worker's lines, the gate's among them.
inline constexpr std::string_view worker_log_target = "pet_detect::worker";

// One byte on the wire: 0 Noise, 1 Voice; also their texts in logs.
enum class SoundClass : std::uint8_t { Noise = 0, Voice = 1 };
std::string_view sound_class_name(SoundClass sound);

inline constexpr std::uint32_t kGateBlock = 512;

class LevelGate {
 public:
  // Runs the gate over `samples`; `petting` is the detector's state after
  // the same samples were classified. The sounds that ended, in order.
  std::vector<SoundClass> feed(std::span<const float> samples, bool petting);

  // Scoring is forced while this holds.
  bool forcing() const { return force_blocks_ > 0; }
  float floor() const { return floor_; }

 private:
  void end_block(bool petting, std::vector<SoundClass>& sounds);

  float floor_ = 0.003f;
  float block_sum_ = 0.0f;
  std::uint32_t block_count_ = 0;
  std::uint32_t force_blocks_ = 0;
  bool in_event_ = false;
  std::uint32_t event_blocks_ = 0;
  std::uint32_t quiet_blocks_ = 0;
  float peak_ = 0.0f;
  std::uint32_t cooldown_ = 0;
  std::uint32_t hold_ = 0;
  std::uint32_t log_blocks_ = 0;
};

}  // namespace pet_detect
