#include "corvane/computer/guards.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ranges>
#include <thread>

#include "corvane/computer/lifecycle.hpp"

namespace corvane::computer {

std::uint64_t GuardClock::now_unix() const {
  return unix_ms ? unix_ms() : now_unix_ms();
}

void GuardClock::wait(std::chrono::milliseconds duration) const {
  if (pause)
    pause(duration);
  else
    std::this_thread::sleep_for(duration);
}

Result<void> recheck_before_step(platform::ComputerDesktop& desktop, const StepBinding& binding,
                                 const GuardClock& clock) {
  auto bound = [&] {
    return check_task_bound(binding.state, binding.task_id, binding.control_generation,
                            binding.connection_generation);
  };
  if (auto checked = bound(); !checked) return checked;
  if (auto window = native::verify_target_window(desktop, binding.window); !window)
    return std::unexpected(window.error());
  if (auto valid = policy::check_grant_expiry(binding.grant_expires_at, clock.now_unix()); !valid)
    return valid;
  return bound();
}

namespace native {
namespace {

bool ascii_lower_equal(std::string_view name, std::string_view lower) {
  return name.size() == lower.size() && std::ranges::equal(name, lower, [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

struct NamedKey {
  std::string_view name;
  std::uint16_t code;
};

constexpr std::array<NamedKey, 22> named_keys{{
    {"ctrl", 0x11},      {"control", 0x11},    {"shift", 0x10}, {"enter", 0x0D},
    {"return", 0x0D},    {"tab", 0x09},        {"esc", 0x1B},   {"escape", 0x1B},
    {"backspace", 0x08}, {"delete", 0x2E},     {"up", 0x26},    {"arrowup", 0x26},
    {"down", 0x28},      {"arrowdown", 0x28},  {"left", 0x25},  {"arrowleft", 0x25},
    {"right", 0x27},     {"arrowright", 0x27}, {"home", 0x24},  {"end", 0x23},
    {"pageup", 0x21},    {"pagedown", 0x22},
}};

constexpr std::string_view shortcut_letters = "acvxzyfs";

bool is_ctrl(std::string_view name) {
  return ascii_lower_equal(name, "ctrl") || ascii_lower_equal(name, "control");
}

std::optional<char> single_letter(std::string_view name) {
  if (name.size() != 1) return std::nullopt;
  const char c =
      name[0] >= 'A' && name[0] <= 'Z' ? static_cast<char>(name[0] - 'A' + 'a') : name[0];
  if (shortcut_letters.find(c) == std::string_view::npos) return std::nullopt;
  return c;
}

bool holds(const platform::ScreenRect& rect, platform::ScreenPoint point) {
  return rect.left <= point.x && point.x < rect.right && rect.top <= point.y &&
         point.y < rect.bottom;
}

std::int64_t area(const platform::ScreenRect& rect) {
  return std::int64_t{rect.right - rect.left} * (rect.bottom - rect.top);
}

bool unchanged_in(const std::vector<ObservedElement>& fresh, const ObservedElement& expected) {
  return std::ranges::any_of(fresh, [&](const ObservedElement& element) {
    return element.runtime_id == expected.runtime_id && element.rect == expected.rect &&
           element.label == expected.label && element.value == expected.value && element.enabled;
  });
}

bool ordinary(const platform::PointElement& element, std::uint32_t pid) {
  return element.pid == pid && element.password == false;
}

// Clamped to the signed 32-bit range; NaN counts as 0.
std::int32_t clamped(double value) {
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(value, low, high));
}

}  // namespace

Result<void> check_in_window(std::optional<double> x, std::optional<double> y, std::uint32_t width,
                             std::uint32_t height) {
  const bool inside = x && y && std::isfinite(*x) && std::isfinite(*y) && *x >= 0 && *y >= 0 &&
                      *x < width && *y < height;
  if (!inside) return corvane::fail(outside_window);
  return {};
}

Result<void> validate_action(const Action& action, std::uint32_t width, std::uint32_t height) {
  const bool on_element = action.element_id.has_value();
  if (action.type == "click") {
    if (!on_element) return check_in_window(action.x, action.y, width, height);
    return {};
  }
  if (action.type == "drag") {
    if (!on_element)
      if (auto start = check_in_window(action.x, action.y, width, height); !start) return start;
    return check_in_window(action.to_x, action.to_y, width, height);
  }
  if (action.type == "scroll") {
    const double dx = action.dx.value_or(0), dy = action.dy.value_or(0);
    const bool bounded = std::isfinite(dx) && std::isfinite(dy) && std::abs(dx) <= max_scroll &&
                         std::abs(dy) <= max_scroll;
    if (!bounded || (dx == 0 && dy == 0)) return corvane::fail(scroll_invalid);
    if (!on_element) return check_in_window(action.x, action.y, width, height);
    return {};
  }
  if (action.type == "type") {
    if (!action.text) return corvane::fail(text_missing);
    if (action.text->empty() || action.text->size() > max_text_bytes)
      return corvane::fail(text_invalid);
    const auto characters = code_points(*action.text);
    if (!characters) return corvane::fail(text_invalid);
    for (const char32_t c : *characters)
      if (!(c == U'\t' || c == U'\n' || (c >= 32 && (c < 127 || c > 159))))
        return corvane::fail(text_invalid);
    return {};
  }
  if (action.type == "key") {
    if (auto keys = allowed_key(action.keys); !keys) return std::unexpected(keys.error());
    return {};
  }
  return corvane::fail(action_unsupported);
}

Result<std::vector<std::uint16_t>> allowed_key(
    const std::optional<std::vector<std::string>>& keys) {
  const std::vector<std::string> names = keys.value_or(std::vector<std::string>{});
  if (names.empty() || names.size() > 3) return corvane::fail(keys_invalid);
  const bool with_ctrl = std::ranges::any_of(names, is_ctrl);
  if (with_ctrl && !(names.size() == 2 && is_ctrl(names[0]) && single_letter(names[1])))
    return corvane::fail(shortcut_needs_person);
  std::vector<std::uint16_t> codes;
  for (const std::string& name : names) {
    std::optional<std::uint16_t> code;
    if (const auto letter = single_letter(name); letter && with_ctrl)
      code = static_cast<std::uint16_t>(*letter - 'a' + 'A');
    for (const NamedKey& key : named_keys)
      if (!code && ascii_lower_equal(name, key.name)) code = key.code;
    if (!code) return corvane::fail(key_not_allowed);
    if (std::ranges::find(codes, *code) != codes.end()) return corvane::fail(keys_repeated);
    codes.push_back(*code);
  }
  return codes;
}

platform::ScreenPoint map_to_screen(const ObservedSnapshot& snapshot, double x, double y) {
  const auto& rect = snapshot.window.rect;
  const double width = static_cast<double>(rect.right) - rect.left;
  const double height = static_cast<double>(rect.bottom) - rect.top;
  const auto offset = [](double extent, double value, std::uint32_t picture) {
    return clamped(std::floor(extent * value / picture));
  };
  const auto add = [](std::int32_t origin, std::int32_t offset) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t{origin} + offset, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max()));
  };
  return {add(rect.left, offset(width, x, snapshot.width)),
          add(rect.top, offset(height, y, snapshot.height))};
}

platform::ScreenPoint centre_of(const platform::ScreenRect& rect) {
  return {static_cast<std::int32_t>((std::int64_t{rect.left} + rect.right) / 2),
          static_cast<std::int32_t>((std::int64_t{rect.top} + rect.bottom) / 2)};
}

const ObservedElement* expected_element_at(const ObservedSnapshot& snapshot,
                                           platform::ScreenPoint point,
                                           const ObservedElement* named) {
  if (named) return named;
  const ObservedElement* smallest = nullptr;
  for (const ObservedElement& element : snapshot.elements)
    if (holds(element.rect, point) && (!smallest || area(element.rect) < area(smallest->rect)))
      smallest = &element;
  return smallest;
}

Result<void> check_point(GuardContext& guard, platform::ScreenPoint point,
                         const ObservedElement* named) {
  const ObservedElement* expected = expected_element_at(guard.snapshot, point, named);
  if (expected && !unchanged_in(guard.fresh, *expected))
    return corvane::fail(point_element_changed);
  const platform::NativeWindow under = guard.desktop.window_at(point);
  if (under == 0 || guard.desktop.root_ancestor(under) != guard.snapshot.window.handle)
    return corvane::fail(point_covered);
  // Without an expected element only the element at the point counts; with
  // one, the walk goes no further than that element.
  const auto walk =
      expected ? guard.desktop.element_at(point, max_walk_elements, expected->runtime_id)
               : guard.desktop.element_at(point, 1, std::nullopt);
  if (!walk || walk->empty()) return corvane::fail(point_unreadable);
  const std::uint32_t pid = guard.snapshot.window.pid;
  if (!walk->front() || !ordinary(*walk->front(), pid)) return corvane::fail(point_not_ordinary);
  if (!expected) return {};
  for (const auto& element : *walk | std::views::take(max_walk_elements)) {
    if (!element || !ordinary(*element, pid) || element->enabled != true || !element->runtime_id)
      return corvane::fail(point_element_changed);
    if (*element->runtime_id == expected->runtime_id) return {};
  }
  return corvane::fail(point_element_changed);
}

Result<void> check_focus(GuardContext& guard) {
  const auto focused = guard.desktop.focused_element(guard.snapshot.window.handle);
  if (!focused) return corvane::fail(focus_unreadable);
  if (focused->pid != guard.snapshot.window.pid || focused->password != false)
    return corvane::fail(focus_not_allowed);
  std::optional<RuntimeId> reference;
  if (guard.action_element)
    reference = guard.action_element->runtime_id;
  else
    reference = guard.snapshot.focused_runtime_id;
  if (!reference) return corvane::fail(focus_unknown);
  auto id = runtime_id(focused->runtime_id);
  if (!id) return std::unexpected(id.error());
  if (*id != *reference) return corvane::fail(focus_element_changed);
  return {};
}

Result<std::int32_t> normalize_coordinate(std::int64_t value, std::int32_t origin,
                                          std::int32_t extent) {
  const std::int64_t offset = value - origin;
  if (offset < 0 || offset >= extent) return corvane::fail(outside_screen);
  const std::int64_t absolute = (131'072 * offset + 65'536) / (2 * std::int64_t{extent});
  if (std::int64_t{extent} * absolute / 65'536 != offset) return corvane::fail(screen_unavailable);
  return static_cast<std::int32_t>(absolute);
}

Result<void> move_cursor_verified(GuardContext& guard, platform::ScreenPoint point) {
  const auto screen = guard.desktop.virtual_screen();
  if (!screen || screen->width <= 1 || screen->height <= 1)
    return corvane::fail(screen_unavailable);
  const auto x = normalize_coordinate(point.x, screen->left, screen->width);
  if (!x) return std::unexpected(x.error());
  const auto y = normalize_coordinate(point.y, screen->top, screen->height);
  if (!y) return std::unexpected(y.error());
  platform::InjectedInput move =
      mouse_event(platform::mouse_move | platform::mouse_virtual_desk | platform::mouse_absolute);
  move.x = *x;
  move.y = *y;
  if (auto sent = send_inputs(guard.desktop, std::span(&move, 1), guard.phase); !sent) return sent;
  if (guard.desktop.cursor_position() != point) return corvane::fail(cursor_missed);
  return {};
}

Result<void> send_inputs(platform::ComputerDesktop& desktop,
                         std::span<const platform::InjectedInput> events, ExecutionPhase& phase) {
  phase = ExecutionPhase::dispatch;
  const std::size_t accepted = desktop.send_input(events);
  if (accepted >= events.size()) return {};
  std::vector<platform::InjectedInput> releases;
  for (const platform::InjectedInput& event : events.first(accepted)) {
    if (event.kind == platform::InjectedInput::Kind::keyboard &&
        !(event.key_flags & platform::key_up))
      releases.push_back(
          key_event(event.virtual_key, event.scan_code, event.key_flags | platform::key_up));
    if (event.kind == platform::InjectedInput::Kind::mouse &&
        (event.mouse_flags & platform::mouse_left_down))
      releases.push_back(mouse_event(platform::mouse_left_up));
  }
  if (!releases.empty()) (void)desktop.send_input(releases);
  return corvane::fail(input_incomplete);
}

Result<void> preflight_point(GuardContext& guard, platform::ScreenPoint point,
                             const ObservedElement* expected) {
  if (auto checked = check_point(guard, point, expected); !checked) return checked;
  if (auto checked = recheck_before_step(guard.desktop, guard.binding, guard.clock); !checked)
    return checked;
  if (auto moved = move_cursor_verified(guard, point); !moved) return moved;
  if (auto checked = check_point(guard, point, expected); !checked) return checked;
  return recheck_before_step(guard.desktop, guard.binding, guard.clock);
}

platform::ScreenPoint drag_point(platform::ScreenPoint start, platform::ScreenPoint end,
                                 std::int32_t step) {
  const auto along = [&](std::int32_t from, std::int32_t to) {
    return static_cast<std::int32_t>(from + std::int64_t{to - from} * step / drag_steps);
  };
  return {along(start.x, end.x), along(start.y, end.y)};
}

Result<void> drag_path(GuardContext& guard, platform::ScreenPoint start,
                       platform::ScreenPoint end) {
  for (std::int32_t i = 1; i <= drag_steps; ++i) {
    if (auto checked = recheck_before_step(guard.desktop, guard.binding, guard.clock); !checked)
      return checked;
    const platform::ScreenPoint point = drag_point(start, end, i);
    if (auto checked = check_point(guard, point, nullptr); !checked) return checked;
    if (auto checked = recheck_before_step(guard.desktop, guard.binding, guard.clock); !checked)
      return checked;
    if (auto moved = move_cursor_verified(guard, point); !moved) return moved;
    guard.clock.wait(drag_step_pause);
  }
  return {};
}

std::optional<std::u32string> code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 2) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    constexpr std::array<char32_t, 5> least{0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += length;
  }
  return out;
}

platform::InjectedInput mouse_event(std::uint32_t flags, std::int32_t wheel) {
  platform::InjectedInput event;
  event.kind = platform::InjectedInput::Kind::mouse;
  event.mouse_flags = flags;
  event.wheel = wheel;
  event.mark = injection_mark;
  return event;
}

platform::InjectedInput key_event(std::uint16_t virtual_key, std::uint16_t scan_code,
                                  std::uint32_t flags) {
  platform::InjectedInput event;
  event.kind = platform::InjectedInput::Kind::keyboard;
  event.virtual_key = virtual_key;
  event.scan_code = scan_code;
  event.key_flags = flags;
  event.mark = injection_mark;
  return event;
}

}  // namespace native
}  // namespace corvane::computer
