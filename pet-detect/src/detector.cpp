/*
 * Turns a running stream of samples into petting start and end events by scoring overlapping
 * windows with an ONNX model. classify appends samples to the buffer; for a due window it computes
 * the features, scores them and puts the score through petting_change. next_end_ is the buffer
 * position where the next window ends, so it must move back whenever old samples are dropped from
 * the front. ONNX exceptions caught while loading or scoring come back as failed results.
 */
#include "pet_detect/detector.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <string>

#include <onnxruntime_cxx_api.h>

#include "zorl_control/policy/ort_runtime.hpp"
#include "zorl_control/policy/ort_session.hpp"

namespace pet_detect {

struct Detector::Session {
  Ort::Session session{nullptr};
  std::string input_name;
  std::string output_name;
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
};

namespace {

// The tensor borrows the memory of `input` instead of copying it, so `input` must hold 1 x 1 x 40
// x 100 = 4,000 floats and outlive the run. The output's type, place and size are checked before
// its raw data is read.
zorl::Result<float> score_window(Detector::Session& s, std::vector<float>& input) {
  constexpr std::array<std::int64_t, 4> shape = {1, 1, kBands, kFrames};
  try {
    Ort::Value tensor = Ort::Value::CreateTensor<float>(s.memory, input.data(), input.size(),
                                                        shape.data(), shape.size());
    const char* in_name = s.input_name.c_str();
    const char* out_name = s.output_name.c_str();
    auto outputs = s.session.Run(Ort::RunOptions{nullptr}, &in_name, &tensor, 1, &out_name, 1);
    Ort::Value& out = outputs.front();
    if (!out.IsTensor()) return zorl::fail("the first output is not a tensor");
    const auto info = out.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      return zorl::fail("the first output is not a 32-bit float tensor");
    }
    if (out.GetTensorMemoryInfo().GetDeviceType() != OrtMemoryInfoDeviceType_CPU) {
      return zorl::fail("the first output is not in CPU memory");
    }
    // Element 1 is the petting score; a model without it cannot be used.
    if (info.GetElementCount() < 2) return zorl::fail("the first output has fewer than 2 elements");
    return out.GetTensorData<float>()[1];
  } catch (const Ort::Exception& e) {
    return zorl::fail(e.what());
  }
}

}  // namespace

// The gap between the thresholds keeps a wavering score from toggling the state: with 0.95 and
// 0.85, a score of 0.90 changes nothing in either state. NaN fails both comparisons.
std::optional<PetEvent> petting_change(bool petting, float score, float enter, float exit) {
  if (!petting && score >= enter) return PetEvent::started;
  if (petting && score < exit) return PetEvent::ended;
  return std::nullopt;
}

Detector::Detector(std::unique_ptr<Session> session, std::uint64_t hop, float enter, float exit)
    : session_(std::move(session)), hop_(hop), enter_threshold_(enter), exit_threshold_(exit) {
  buffer_.reserve(kReserved);
}
Detector::~Detector() = default;
Detector::Detector(Detector&&) noexcept = default;
Detector& Detector::operator=(Detector&&) noexcept = default;

zorl::Result<Detector> Detector::create(const std::filesystem::path& model, std::uint64_t hop,
                                        float enter_threshold, float exit_threshold) {
  // This comes before the session is made, because the Session's memory member already calls the
  // runtime.
  if (!zorl_control::policy::ort_loadable()) return zorl::fail("the ONNX runtime is not loadable");
  struct stat meta {};
  if (::stat(model.c_str(), &meta) != 0) {
    return zorl::fail(fmt::format("File at `{}` does not exist", model.string()));
  }
  auto session = std::make_unique<Session>();
  try {
    session->session = Ort::Session(zorl_control::policy::ort_env(), model.c_str(),
                                    zorl_control::policy::small_model_session_options());
    if (session->session.GetInputCount() == 0 || session->session.GetOutputCount() == 0) {
      return zorl::fail("the model needs an input and an output");
    }
    Ort::AllocatorWithDefaultOptions allocator;
    // The allocated name is freed at the end of the statement, so it is copied into the string
    // here.
    session->input_name = session->session.GetInputNameAllocated(0, allocator).get();
    session->output_name = session->session.GetOutputNameAllocated(0, allocator).get();
  } catch (const Ort::Exception& e) {
    return zorl::fail(e.what());
  }
  return Detector(std::move(session), hop, enter_threshold, exit_threshold);
}

zorl::Result<std::vector<PetEvent>> classify(Detector& d, std::span<const float> samples,
                                             bool force) {
  d.buffer_.insert(d.buffer_.end(), samples.begin(), samples.end());
  std::vector<PetEvent> events;
  zorl::Result<std::vector<PetEvent>> outcome;
  // The state is tested again before each window, so an unforced call stops scoring as soon as
  // petting ends.
  while ((force || d.petting_) && d.buffer_.size() >= d.next_end_) {
    const std::uint64_t end = d.next_end_;
    // Moved on before scoring, so a window that fails is not tried again.
    d.next_end_ += d.hop_;
    auto window = features(d.extractor_, std::span(d.buffer_).subspan(end - kWindowSamples));
    auto score = score_window(*d.session_, window);
    if (!score) {
      outcome = std::unexpected(std::move(score.error()));
      break;
    }
    ++d.windows_scored_;
    if (std::isnan(*score)) continue;
    if (auto event = petting_change(d.petting_, *score, d.enter_threshold_, d.exit_threshold_)) {
      d.petting_ = *event == PetEvent::started;
      events.push_back(*event);
    }
  }
  // Due windows not worth scoring are skipped, so scoring resumes on fresh
  // audio; after a failure too, so that the trim below stays behind next_end.
  while (d.next_end_ <= d.buffer_.size()) d.next_end_ += d.hop_;
  if (outcome) outcome = std::move(events);
  // next_end_ lies past the buffer's end here and still does after the trim, so a whole window
  // remains before it. With 70,000 samples and next_end_ at 73,080, dropping 37,520 leaves 32,480
  // and 35,560.
  if (d.buffer_.size() > kReserved * 2) {
    const std::size_t dropped = d.buffer_.size() - kReserved;
    d.buffer_.erase(d.buffer_.begin(), d.buffer_.begin() + static_cast<std::ptrdiff_t>(dropped));
    d.next_end_ -= dropped;
  }
  return outcome;
}

}  // namespace pet_detect
