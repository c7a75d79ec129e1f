#include "corvane/computer/observation.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "corvane/computer/capture.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/hex.hpp"

namespace corvane::computer {
namespace {

std::string frame_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The front window of the application, else its first one.
const WindowEntry* choose_window(const std::vector<WindowEntry>& windows, std::string_view app_id,
                                 platform::NativeWindow foreground) {
  const WindowEntry* first = nullptr;
  for (const auto& entry : windows) {
    if (entry.app_id != app_id) continue;
    if (entry.handle == foreground) return &entry;
    if (!first) first = &entry;
  }
  return first;
}

// The capture as the picture of a window of `size`, or why it is none.
Result<void> check_capture(
    const std::expected<platform::WindowCapture, platform::CaptureFailure>& capture,
    PictureSize size) {
  if (!capture)
    return corvane::fail(capture.error() == platform::CaptureFailure::cannot_prepare
                             ? capture_unprepared
                             : capture_unreadable);
  if (capture->pixels.size() != std::size_t{size.width} * size.height * 4)
    return corvane::fail(capture_unreadable);
  if (!capture->rendered || capture->rows_read < size.height ||
      native::is_blank_image(capture->pixels))
    return corvane::fail(no_usable_picture);
  return {};
}

// The picture of the window at `picture` pixels as a data URL. Touches
// nothing but its arguments, so it may run beside the element read.
Result<std::string> encode_picture(const platform::WindowCapture& capture, PictureSize window,
                                   PictureSize picture, png::Compression compression) {
  try {
    const auto rgb = sample_rgb(capture.pixels, window, picture);
    auto url = native::capture_png_data_url(picture.width, picture.height, png::ColourType::rgb,
                                            rgb, compression);
    if (!url) return corvane::fail(encoding_failed);
    return url;
  } catch (const std::exception&) {
    // No room for the pixels or the text: no picture, as for a failed encoder.
    return corvane::fail(encoding_failed);
  }
}

// The encoded picture in the observation, with the elements placed in it.
void show_picture(ComputerObservation& observation, std::string url, PictureSize picture,
                  const platform::ScreenRect& rect) {
  observation.screenshot = std::move(url);
  observation.width = picture.width;
  observation.height = picture.height;
  place_in_picture(observation.elements, rect, picture.width, picture.height);
}

Result<void> draw_picture(ComputerObservation& observation, const platform::WindowCapture& capture,
                          PictureSize window, PictureSize picture, const platform::ScreenRect& rect,
                          png::Compression compression) {
  auto url = encode_picture(capture, window, picture, compression);
  if (!url) return std::unexpected(url.error());
  show_picture(observation, std::move(*url), picture, rect);
  return {};
}

// The focused id that takes the most room in the frame: the longest id of
// `elements` in quotes, or none (null) when that is no longer.
std::optional<std::string> widest_id(const std::vector<ObservedElement>& elements) {
  const auto widest = std::ranges::max_element(
      elements, {}, [](const ObservedElement& element) { return element.id.size(); });
  constexpr std::size_t null_chars = 4, quotes = 2;
  if (widest == elements.end() || widest->id.size() + quotes <= null_chars) return std::nullopt;
  return widest->id;
}

// What the thread that `run_beside` starts does: wait on other processes,
// or only compute. Computation runs at a lower priority: on a CPU it shares
// with the waiting side it must not hold up that side's many short wake-ups
// (each answer of the accessibility bus is one), which cost the observation
// far more than they cost the computation.
enum class Aside { waits, computes };

constexpr int computation_nice = 10;

// Runs `aside` on a thread of its own while `here` runs on this one and
// returns `here`'s result once both have ended; where no thread can be
// started, runs them in turn. Nothing is left running either way, and what
// `aside` throws is thrown here once both have ended.
template <class Work, class Here>
auto run_beside(Aside kind, Work& aside, Here& here) {
  std::exception_ptr thrown;
  const auto guarded = [&] {
    try {
      aside();
    } catch (...) {
      thrown = std::current_exception();
    }
  };
  std::thread thread;
  try {
    thread = std::thread([&guarded, kind] {
      // Linux keeps a nice value per thread; where it cannot be lowered the thread runs as it is.
      if (kind == Aside::computes)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), computation_nice);
      guarded();
    });
  } catch (const std::system_error&) {
    guarded();
  }
  auto result = [&] {
    struct Joined {
      std::thread& thread;
      ~Joined() {
        if (thread.joinable()) thread.join();
      }
    } joined{thread};
    return here();
  }();
  if (thrown) std::rethrow_exception(thrown);
  return result;
}

// Makes the picture smaller, same aspect, until the frame fits. A picture
// drawn fast is first drawn again at the same size with the small
// compression, so that the quick encoder never costs the assistant
// pixels. PNG files shrink roughly with the area, so each smaller try aims
// a little under the room the rest of the frame leaves.
Result<void> fit_in_frame(ComputerObservation& observation, const platform::WindowCapture& capture,
                          PictureSize window, const platform::ScreenRect& rect,
                          png::Compression compression) {
  double factor = static_cast<double>(observation.width) / window.width;
  for (;;) {
    const std::size_t bytes = response_frame_bytes(observation_json(observation));
    if (bytes <= max_frame_bytes) return {};
    const PictureSize current{observation.width, observation.height};
    if (compression == png::Compression::fast) {
      compression = png::Compression::small;
      if (auto drawn = draw_picture(observation, capture, window, current, rect, compression);
          !drawn)
        return drawn;
      continue;
    }
    if (current == PictureSize{1, 1}) return corvane::fail(encoding_failed);
    const std::size_t picture_bytes = observation.screenshot.size();
    const std::size_t rest = bytes - picture_bytes;
    const double room = rest < max_frame_bytes ? double(max_frame_bytes - rest) : 0.0;
    factor *= 0.9 * std::sqrt(room / static_cast<double>(picture_bytes));
    PictureSize smaller = scaled_size(window, factor);
    while (std::uint64_t{smaller.width} * smaller.height >=
               std::uint64_t{current.width} * current.height &&
           smaller != PictureSize{1, 1}) {
      factor *= 0.9;
      smaller = scaled_size(window, factor);
    }
    if (auto drawn = draw_picture(observation, capture, window, smaller, rect, compression); !drawn)
      return drawn;
  }
}

}  // namespace

nlohmann::json observation_json(const ComputerObservation& observation) {
  nlohmann::json elements = nlohmann::json::array();
  for (const auto& element : observation.elements) elements.push_back(element_json(element));
  const auto& context = observation.window_context;
  return {
      {"snapshotId", observation.snapshot_id},
      {"appId", observation.app_id},
      {"windowId", std::to_string(observation.window_id)},
      {"windowContext",
       {{"pid", context.pid},
        {"x", context.x},
        {"y", context.y},
        {"width", context.width},
        {"height", context.height},
        {"frontmost", true}}},
      {"capturedAt", observation.captured_at},
      {"width", observation.width},
      {"height", observation.height},
      {"screenshot", observation.screenshot},
      {"elements", std::move(elements)},
      {"focusedElementId", observation.focused_element_id
                               ? nlohmann::json(*observation.focused_element_id)
                               : nlohmann::json(nullptr)},
  };
}

std::size_t response_frame_bytes(const nlohmann::json& observation) {
  static const std::size_t envelope =
      frame_text({{"v", 1},
                  {"kind", "response"},
                  {"id", std::string(max_request_id_chars, 'r')},
                  {"ok", true},
                  {"result", {{"observation", nlohmann::json::object()}}}})
          .size() -
      frame_text(nlohmann::json::object()).size();
  return envelope + frame_text(observation).size();
}

namespace native {

Result<WindowContext> verify_target_window(platform::ComputerDesktop& desktop,
                                           const WindowEntry& observed) {
  if (!input_desktop_is_default(desktop)) return corvane::fail(desktop_locked);
  const auto now = read_window(desktop, observed.handle);
  if (!now) return corvane::fail(window_changed);
  if (now->pid != observed.pid || now->image_path != observed.image_path ||
      now->rect != observed.rect || desktop.foreground_window() != observed.handle)
    return corvane::fail(foreground_changed);
  const auto& rect = observed.rect;
  return WindowContext{observed.pid, rect.left, rect.top, rect.right - rect.left,
                       rect.bottom - rect.top};
}

Result<ComputerObservation> observe_window(ObservationCache& cache,
                                           platform::ComputerDesktop& desktop, ComputerState& state,
                                           const ObservationRequest& request) {
  const std::uint64_t control_generation = state.control_generation.load();
  const auto still_bound = [&] {
    return check_task_bound(state, request.task_id, control_generation,
                            request.connection_generation);
  };
  if (auto bound = still_bound(); !bound) return std::unexpected(bound.error());
  const auto windows = visible_app_windows(desktop);
  if (!windows) return std::unexpected(windows.error());
  const WindowEntry* chosen = choose_window(*windows, request.app_id, desktop.foreground_window());
  if (!chosen) return corvane::fail(app_window_gone);
  const WindowEntry window = *chosen;
  desktop.make_foreground(window.handle);
  if (desktop.foreground_window() != window.handle) return corvane::fail(app_not_in_front);
  if (auto bound = still_bound(); !bound) return std::unexpected(bound.error());

  const auto& rect = window.rect;
  const PictureSize size{static_cast<std::uint32_t>(rect.right - rect.left),
                         static_cast<std::uint32_t>(rect.bottom - rect.top)};
  if (!capturable(size)) return corvane::fail(window_too_large);
  const auto capture = desktop.capture_window(window.handle, size.width, size.height);
  if (auto usable = check_capture(capture, size); !usable) return std::unexpected(usable.error());
  if (auto bound = still_bound(); !bound) return std::unexpected(bound.error());

  // The encoding needs only the pixels and the walk only the accessibility
  // bus, so the one runs while the other waits on the application; their
  // outcomes are then judged in the order the steps have.
  const PictureSize picture = reduced_size(size);
  Result<std::string> url = corvane::fail(encoding_failed);
  auto encode = [&] { url = encode_picture(*capture, size, picture, png::Compression::fast); };
  auto walk = [&] { return read_elements(desktop, window, picture.width, picture.height); };
  auto elements = run_beside(Aside::computes, encode, walk);
  if (!url) return std::unexpected(url.error());
  ComputerObservation observation;
  show_picture(observation, std::move(*url), picture, rect);
  if (auto bound = still_bound(); !bound) return std::unexpected(bound.error());
  if (!elements) return std::unexpected(elements.error());
  observation.elements = std::move(*elements);
  if (auto bound = still_bound(); !bound) return std::unexpected(bound.error());

  auto snapshot_id = prefixed_random_hex_128("snap-");
  if (!snapshot_id) return std::unexpected(snapshot_id.error());
  observation.snapshot_id = std::move(*snapshot_id);
  observation.app_id = request.app_id;
  observation.window_id = window.handle;
  observation.window_context = {window.pid, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top};
  // Sized with the widest time stamp and the widest focused id; the real
  // ones are put in at the end.
  observation.captured_at = std::numeric_limits<std::uint64_t>::max();
  observation.focused_element_id = widest_id(observation.elements);
  // The fitting of the frame is work on the observation alone, the focus
  // read asks the accessibility bus and the window's check the display, so
  // the three run at once; the fit is judged first, as it comes first.
  Result<void> fits = corvane::fail(encoding_failed);
  auto fit = [&] {
    try {
      fits = fit_in_frame(observation, *capture, size, rect, png::Compression::fast);
    } catch (const std::exception&) {
      // No room for the frame's text: it does not fit, and no smaller picture is tried.
    }
  };
  std::optional<RuntimeId> focused;
  auto focus = [&] {
    focused = focused_in_process(desktop.focused_element(window.handle), window.pid);
  };
  auto check = [&] { return verify_target_window(desktop, window); };
  auto focus_and_check = [&] { return run_beside(Aside::waits, focus, check); };
  const auto verified = run_beside(Aside::computes, fit, focus_and_check);
  observation.focused_element_id = focused_element_id(observation.elements, focused);
  if (!fits) return std::unexpected(fits.error());
  if (!verified) return std::unexpected(verified.error());
  observation.window_context = *verified;
  observation.captured_at = now_unix_ms();
  cache.snapshot = ObservedSnapshot{
      .task_id = request.task_id,
      .session_id = request.session_id,
      .app_id = request.app_id,
      .snapshot_id = observation.snapshot_id,
      .window = window,
      .width = observation.width,
      .height = observation.height,
      .elements = observation.elements,
      .focused_runtime_id = focused,
      .stored_at = std::chrono::steady_clock::now(),
      .captured_at = observation.captured_at,
  };
  return observation;
}

}  // namespace native
}  // namespace corvane::computer
