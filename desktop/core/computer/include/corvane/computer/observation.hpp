#pragma once
// One observation of an allowed application: its window brought to the
// front, captured, reduced and encoded, its visible controls listed, the
// window checked once more, and the snapshot that actions are later held
// against left in the worker's cache.
//
// Worker thread only; the picture is encoded on a thread that the
// observation starts and joins while the worker reads the controls, and
// that touches nothing but the captured pixels; it runs at a lower
// priority, so that it never holds up the read's answers. The cache belongs to the
// worker; an observation replaces its snapshot only on success, so a
// failure of any step (a stop, a vanished window, an unusable picture)
// leaves the earlier one in place.
// The state's locks are taken only inside `check_task_bound`, between the
// steps, so that a stop or take-over ends a long observation at the next
// check.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "corvane/computer/computer_state.hpp"
#include "corvane/computer/elements.hpp"
#include "corvane/computer/windows.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::computer {

inline constexpr const char* app_window_gone = "所选应用已关闭或权限不可用";
inline constexpr const char* app_not_in_front = "请先把所选应用切到前台，然后重试";
inline constexpr const char* desktop_locked = "桌面已锁定或进入系统权限界面";
inline constexpr const char* window_changed = "应用权限或窗口已变化";
inline constexpr const char* foreground_changed = "前台窗口已变化，请重新观察";
// The largest relay frame, in either direction.
inline constexpr std::size_t max_frame_bytes = 262'144;
inline constexpr std::size_t max_request_id_chars = 128;

// The observed window as the assistant is told of it; always in front.
struct WindowContext {
  std::uint32_t pid = 0;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowContext&) const = default;
};

struct ComputerObservation {
  std::string snapshot_id;  // "snap-" and 32 lower-case hex digits
  std::string app_id;
  platform::NativeWindow window_id = 0;
  WindowContext window_context;
  std::uint64_t captured_at = 0;  // Unix milliseconds
  std::uint32_t width = 0, height = 0;
  std::string screenshot;  // PNG data URL
  std::vector<ObservedElement> elements;
  std::optional<std::string> focused_element_id;
};

// appId, capturedAt, elements, focusedElementId (null when none), height,
// screenshot, snapshotId, width, windowContext {frontmost, height, pid,
// width, x, y}, windowId (unsigned decimal): members in byte order.
nlohmann::json observation_json(const ComputerObservation& observation);

// The bytes of the largest response frame the observation can travel in:
// a post-verification result {"observation": …} under a request id of 128
// characters.
std::size_t response_frame_bytes(const nlohmann::json& observation);

// What actions are held against.
struct ObservedSnapshot {
  std::string task_id, session_id, app_id, snapshot_id;
  WindowEntry window;  // handle, process id, image path, rectangle
  std::uint32_t width = 0, height = 0;
  std::vector<ObservedElement> elements;  // with runtime ids and screen rectangles
  std::optional<RuntimeId> focused_runtime_id;
  std::chrono::steady_clock::time_point stored_at{};
  std::uint64_t captured_at = 0;
};

// The worker's cache: the last observation's snapshot, if any.
struct ObservationCache {
  std::optional<ObservedSnapshot> snapshot;
};

struct ObservationRequest {
  std::string app_id;
  std::string task_id;
  std::string session_id;
  std::uint64_t connection_generation = 0;  // the worker's
};

namespace native {

// The window as it was observed is still there, unchanged and in front:
// `desktop_locked` off the ordinary desktop, `window_changed` when it is no
// candidate any more, `foreground_changed` when its process, image path or
// rectangle differ or another window is in front.
Result<WindowContext> verify_target_window(platform::ComputerDesktop& desktop,
                                           const WindowEntry& observed);

// Observes the application's window: its front window (else its first,
// brought to the front). Fails with one text: the stop of the task, the
// window list's, the texts of capture.hpp, elements.hpp and
// `verify_target_window`, or the random generator's. Every step's
// `check_task_bound` uses the control generation current at the start.
// The picture is made smaller than the usual reduction when the frame
// would pass `max_frame_bytes` otherwise; when even one pixel does not fit,
// `encoding_failed`.
Result<ComputerObservation> observe_window(ObservationCache& cache,
                                           platform::ComputerDesktop& desktop, ComputerState& state,
                                           const ObservationRequest& request);

}  // namespace native
}  // namespace corvane::computer
