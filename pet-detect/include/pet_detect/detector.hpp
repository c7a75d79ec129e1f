#pragma once
// Decides from the microphone's samples when petting starts and ends: keeps
// about two seconds of audio, scores overlapping one-second windows with the
// petting model on ONNX Runtime and applies two thresholds with hysteresis.
//
// Owned by the pet-worker thread alone; its session runs with one intra-op
// and one inter-op thread. Not copyable.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "pet_detect/features.hpp"
#include "zorl/error.hpp"

namespace pet_detect {

// One byte on the wire: 0 started, 1 ended.
enum class PetEvent : std::uint8_t { started = 0, ended = 1 };

// The hysteresis: the event that `score` causes in state `petting`, if any.
// Starting needs score >= enter, ending score < exit; NaN changes nothing.
std::optional<PetEvent> petting_change(bool petting, float score, float enter, float exit);

inline constexpr std::uint64_t kWorkerHop = 4060;
inline constexpr std::size_t kReserved = 2 * kWindowSamples;

class Detector {
 public:
  // Fails with "File at `<path>` does not exist" when the file's metadata
  // cannot be read, "the ONNX runtime is not loadable" without the library,
  // otherwise with the runtime's own message when the session does not build.
  static zorl::Result<Detector> create(const std::filesystem::path& model, std::uint64_t hop,
                                       float enter_threshold, float exit_threshold);
  ~Detector();
  Detector(Detector&&) noexcept;
  Detector& operator=(Detector&&) noexcept;

  bool petting() const { return petting_; }
  std::uint64_t next_end() const { return next_end_; }
  std::size_t buffered() const { return buffer_.size(); }
  // How many windows the model has scored since construction.
  std::uint64_t windows_scored() const { return windows_scored_; }

  struct Session;  // the model's ONNX Runtime session and its names

 private:
  Detector(std::unique_ptr<Session> session, std::uint64_t hop, float enter, float exit);
  friend zorl::Result<std::vector<PetEvent>> classify(Detector&, std::span<const float>, bool);

  std::unique_ptr<Session> session_;
  FeatureExtractor extractor_;
  std::vector<float> buffer_;
  std::uint64_t next_end_ = kWindowSamples;
  std::uint64_t hop_;
  float enter_threshold_;
  float exit_threshold_;
  bool petting_ = false;
  std::uint64_t windows_scored_ = 0;
};

// Appends `samples` and scores the due windows while `force` or petting
// holds (otherwise skips them so that scoring resumes on fresh audio). The
// events in the order they occurred, or the runtime's message: the failed
// window is already passed and petting is unchanged.
zorl::Result<std::vector<PetEvent>> classify(Detector& detector, std::span<const float> samples,
                                             bool force);

}  // namespace pet_detect
