#pragma once
// The guards around every input step of an action: the action against the
// picture it was planned on, the point under the cursor, the keyboard
// focus, the task's binding and the window before each step, the cursor's
// arrival, and the system's acceptance of the input, with the releases of
// whatever a partly accepted call pressed.
//
// Worker thread, one action at a time; nothing here keeps state. Every
// check answers nothing or one failure text; pauses and times come from a
// `GuardClock`, so tests step them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/computer/action.hpp"
#include "corvane/computer/computer_state.hpp"
#include "corvane/computer/elements.hpp"
#include "corvane/computer/observation.hpp"
#include "corvane/computer/policy.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::computer {

// Written into every injected event; the same everywhere and never 0.
inline constexpr std::uint32_t injection_mark = 0x43'56'4E'31;
inline constexpr std::size_t max_text_bytes = 8'192;
inline constexpr double max_scroll = 1'200;
inline constexpr std::size_t max_walk_elements = 64;
inline constexpr int drag_steps = 20;
inline constexpr std::chrono::milliseconds drag_step_pause{10};
inline constexpr std::chrono::milliseconds post_verify_pause{80};

inline constexpr const char* outside_window = "操作坐标超出当前窗口";
inline constexpr const char* scroll_invalid = "滚动距离无效";
inline constexpr const char* text_missing = "缺少输入文本";
inline constexpr const char* text_invalid = "输入文本无效或过长";
inline constexpr const char* action_unsupported = "未支持的电脑操作";
inline constexpr const char* keys_invalid = "按键组合无效";
inline constexpr const char* keys_repeated = "按键组合重复";
inline constexpr const char* shortcut_needs_person = "此系统快捷键需要用户操作";
inline constexpr const char* key_not_allowed = "此按键不在已允许的操作范围";
inline constexpr const char* point_element_changed = "操作位置的控件已变化，请重新观察";
inline constexpr const char* point_covered = "操作位置被其它窗口遮挡，请重新观察";
inline constexpr const char* point_unreadable = "无法核对目标控件";
inline constexpr const char* point_not_ordinary = "目标不是允许操作的普通控件";
inline constexpr const char* focus_unreadable = "无法核对输入焦点";
inline constexpr const char* focus_not_allowed = "输入焦点不属于授权应用，或是密码控件";
inline constexpr const char* focus_unknown = "当前画面没有可核对的输入焦点，请重新观察";
inline constexpr const char* focus_element_changed = "输入控件已变化，请重新观察";
inline constexpr const char* outside_screen = "操作坐标超出当前显示器";
inline constexpr const char* screen_unavailable = "显示器尺寸不可用";
inline constexpr const char* cursor_missed = "鼠标未到达指定位置，请重新观察";
inline constexpr const char* input_incomplete = "系统未完整接收输入；请重新观察，不要重放该动作";

// Where the guards read the time and wait; the real clocks by default.
struct GuardClock {
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<std::uint64_t()> unix_ms;                // `now_unix_ms` when empty
  std::function<void(std::chrono::milliseconds)> pause;  // a sleep when empty
  std::uint64_t now_unix() const;
  void wait(std::chrono::milliseconds duration) const;
};

// What `recheck_before_step` holds the action to.
struct StepBinding {
  ComputerState& state;
  std::string_view task_id;
  std::uint64_t control_generation = 0;
  std::uint64_t connection_generation = 0;
  const WindowEntry& window;  // as observed
  std::uint64_t grant_expires_at = 0;
};

// Everything the guards of one action look at.
struct GuardContext {
  platform::ComputerDesktop& desktop;
  const StepBinding& binding;
  const ObservedSnapshot& snapshot;
  // The observed elements the checks consult, read again right before the dispatch.
  const std::vector<ObservedElement>& fresh;
  const ObservedElement* action_element;      // the observed element the action names
  ExecutionPhase& phase;
  const GuardClock& clock;
};

// The binding, the window and the grant still hold: `check_task_bound`,
// `verify_target_window`, `check_grant_expiry`, `check_task_bound`.
Result<void> recheck_before_step(platform::ComputerDesktop& desktop, const StepBinding& binding,
                                 const GuardClock& clock);

namespace native {

// Both present, finite, at least 0 and below the width and height.
Result<void> check_in_window(std::optional<double> x, std::optional<double> y, std::uint32_t width,
                             std::uint32_t height);

// Per type, before anything is sent; `action_unsupported` for any other type.
Result<void> validate_action(const Action& action, std::uint32_t width, std::uint32_t height);

// One to three allowed key names (ASCII case ignored) as virtual keys.
Result<std::vector<std::uint16_t>> allowed_key(const std::optional<std::vector<std::string>>& keys);

// A picture point on the screen, through the observed window's rectangle.
platform::ScreenPoint map_to_screen(const ObservedSnapshot& snapshot, double x, double y);

// The centre of a screen rectangle, integer division.
platform::ScreenPoint centre_of(const platform::ScreenRect& rect);

// The observed element a point is held to: `named`, else the smallest
// observed element holding the point (the earliest of equals); none when
// no observed element holds it.
const ObservedElement* expected_element_at(const ObservedSnapshot& snapshot,
                                           platform::ScreenPoint point,
                                           const ObservedElement* named);

// The point is on the expected element (or the smallest observed one
// holding it), in the observed window, on an ordinary control of the
// application.
Result<void> check_point(GuardContext& guard, platform::ScreenPoint point,
                         const ObservedElement* expected);

// The keyboard focus is on the element the action names, else on the one
// focused when observed.
Result<void> check_focus(GuardContext& guard);

// `value` on the 0..65,535 scale, at the centre of its pixel.
Result<std::int32_t> normalize_coordinate(std::int64_t value, std::int32_t origin,
                                          std::int32_t extent);

// One absolute move, then the cursor must be there.
Result<void> move_cursor_verified(GuardContext& guard, platform::ScreenPoint point);

// The phase becomes dispatch; all events in one call. A call accepted in
// part is followed by the releases of the keys and left button it pressed.
Result<void> send_inputs(platform::ComputerDesktop& desktop,
                         std::span<const platform::InjectedInput> events, ExecutionPhase& phase);

// `check_point`, recheck, move, `check_point`, recheck.
Result<void> preflight_point(GuardContext& guard, platform::ScreenPoint point,
                             const ObservedElement* expected);

// The point of step `step` (1 to 20) of a drag, in 32-bit integer
// arithmetic, truncated.
platform::ScreenPoint drag_point(platform::ScreenPoint start, platform::ScreenPoint end,
                                 std::int32_t step);

// The pressed mouse to `end` in twenty checked steps.
Result<void> drag_path(GuardContext& guard, platform::ScreenPoint start, platform::ScreenPoint end);

// The characters of UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::u32string> code_points(std::string_view text);

// Marked events.
platform::InjectedInput mouse_event(std::uint32_t flags, std::int32_t wheel = 0);
platform::InjectedInput key_event(std::uint16_t virtual_key, std::uint16_t scan_code,
                                  std::uint32_t flags);

}  // namespace native
}  // namespace corvane::computer
