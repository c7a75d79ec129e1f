#pragma once
// The theremin: a hand over the depth sensor plays the robot's voice, nearer
// meaning higher. It reads the newest depth frame from the cell that the
// reader thread "tof-reader" fills, finds the hand with the hand tracker and
// sums up the zones' statuses for the robot state. Frames 0.5 s old or older
// count as none. Log target "gaitd::theremin".
//
// Owned and called by the control thread; only the frame cell is shared.
// Nothing here fails: without frames the reading says "no depth frames".
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "gaitd/sound/sound_services.hpp"
#include "gaitd/theremin/depth_frame.hpp"
#include "kinematics/hand.hpp"
#include "kinematics/hand_settings.hpp"

namespace gaitd::theremin {

// usable count + " usable · " + "status[*]:count" entries joined by blanks,
// most frequent first; "*" marks an accepted status. Written over `out`,
// whose capacity it keeps: once it has held a summary this long, no
// allocation.
void sensor_summary(std::string& out, std::span<const std::uint8_t> statuses,
                    const kinematics::HandSettings& settings);

class DepthTheremin final : public Theremin {
 public:
  DepthTheremin(std::shared_ptr<FrameCell> frames, const kinematics::HandSettings& settings);

  void set_enabled(bool on) override;
  std::optional<Reading> state(zorl::Instant now) override;
  bool frames_live(zorl::Instant now) const override;

 private:
  std::shared_ptr<FrameCell> frames_;
  kinematics::HandTracker tracker_;
  bool enabled_ = false;
  std::string summary_;  // what the last reading's status points to
};

// A theremin fed by the thread "tof-reader" on `socket`. When the thread
// cannot start, warns "cannot spawn the depth reader; no theremin" and gives
// the theremin anyway: it then never gets a frame.
std::unique_ptr<Theremin> spawn_depth_reader(const std::filesystem::path& socket,
                                             const kinematics::HandSettings& settings);

}  // namespace gaitd::theremin
