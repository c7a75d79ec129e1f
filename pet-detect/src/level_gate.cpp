/*
 * Measures the RMS level of each block and compares it with a slowly moving floor. feed cuts the
 * stream into blocks and end_block advances the counters, the forcing and the current event. All
 * state carries over between calls, so the slices may have any length.
 */
#include "pet_detect/level_gate.hpp"

#include <algorithm>
#include <cmath>

#include "zorl/log.hpp"

namespace pet_detect {
namespace {

constexpr std::uint32_t kForceBlocks = 32;      // about one second
constexpr std::uint32_t kQuietAfter = 31;       // cooldown and post-petting hold
constexpr std::uint32_t kBackgroundAfter = 94;  // about 3 s
constexpr std::uint32_t kEndQuiet = 3;
constexpr std::uint32_t kVoiceOver = 12;      // about 0.4 s
constexpr std::uint32_t kFloorReport = 1875;  // one minute

}  // namespace

std::string_view sound_class_name(SoundClass sound) {
  return sound == SoundClass::Noise ? "Noise" : "Voice";
}

std::vector<SoundClass> LevelGate::feed(std::span<const float> samples, bool petting) {
  std::vector<SoundClass> sounds;
  for (const float x : samples) {
    block_sum_ += x * x;
    if (++block_count_ == kGateBlock) {
      end_block(petting, sounds);
      block_sum_ = 0.0f;
      block_count_ = 0;
    }
  }
  return sounds;
}

void LevelGate::end_block(bool petting, std::vector<SoundClass>& sounds) {
  if (petting) {
    hold_ = kQuietAfter;
  } else if (hold_ > 0) {
    --hold_;
  }
  if (cooldown_ > 0) --cooldown_;
  if (++log_blocks_ == kFloorReport) {
    log_blocks_ = 0;
    zorl::log::debug(worker_log_target, "ambient floor", {{"floor", floor_}});
  }
  const float rms = std::sqrt(block_sum_ / float(kGateBlock));
  const float threshold = std::max(3.0f * floor_, 0.0012f);
  // Forcing needs 3 times the floor, an event 6 times: at the initial floor of 0.003 that is 0.009
  // and 0.018.
  force_blocks_ = rms > threshold ? kForceBlocks : (force_blocks_ > 0 ? force_blocks_ - 1 : 0);

  if (in_event_) {
    peak_ = std::max(peak_, rms);
    ++event_blocks_;
    quiet_blocks_ = rms < threshold ? quiet_blocks_ + 1 : 0;
    if (event_blocks_ > kBackgroundAfter) {
      // Half the level puts the threshold at 1.5 times this sound or higher, so the same steady
      // sound no longer forces scoring.
      floor_ = std::max(floor_, 0.5f * rms);
      in_event_ = false;
      cooldown_ = kQuietAfter;
    } else if (quiet_blocks_ == kEndQuiet) {
      in_event_ = false;
      cooldown_ = kQuietAfter;
      if (hold_ == 0) {
        // The three closing quiet blocks do not count: an event of 16 blocks lasts 13 and is
        // Voice, one of 15 lasts 12 and is Noise.
        const std::uint32_t blocks = event_blocks_ - kEndQuiet;
        const SoundClass sound = blocks > kVoiceOver ? SoundClass::Voice : SoundClass::Noise;
        sounds.push_back(sound);
        zorl::log::debug(worker_log_target, "ambient sound",
                         {{"event", sound_class_name(sound)},
                          {"dur_s", double(blocks) * kGateBlock / 16000.0},
                          {"peak", peak_},
                          {"floor", floor_}});
      }
    }
  }
  // The floor stands still during an event, so a sound cannot raise its own threshold before the
  // background limit.
  if (in_event_) return;
  const bool starts = rms > std::max(6.0f * floor_, 0.002f) && cooldown_ == 0 && hold_ == 0;
  floor_ = 0.995f * floor_ + 0.005f * rms;
  if (starts) {
    in_event_ = true;
    peak_ = rms;
    event_blocks_ = 1;
    quiet_blocks_ = 0;
  }
}

}  // namespace pet_detect
