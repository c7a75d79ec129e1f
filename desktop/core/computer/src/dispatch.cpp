#include "corvane/computer/dispatch.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "corvane/computer/elements.hpp"
#include "corvane/computer/lifecycle.hpp"

namespace corvane::computer {
namespace policy {

Result<nlohmann::json> post_verify(const DispatchServices& services, const StepBinding& binding,
                                   std::string_view app_id, std::string_view session_id, bool skip,
                                   ExecutionPhase& phase) {
  if (skip) return nlohmann::json{{"eventCompleted", true}, {"verificationSkipped", true}};
  phase = ExecutionPhase::post_observe;
  if (auto checked = recheck_before_step(services.desktop, binding, services.clock); !checked)
    return std::unexpected(checked.error());
  services.clock.wait(post_verify_pause);
  if (auto checked = recheck_before_step(services.desktop, binding, services.clock); !checked)
    return std::unexpected(checked.error());
  auto observation =
      native::observe_window(services.cache, services.desktop, services.state,
                             {.app_id = std::string(app_id),
                              .task_id = std::string(binding.task_id),
                              .session_id = std::string(session_id),
                              .connection_generation = binding.connection_generation});
  if (!observation) return std::unexpected(observation.error());
  return nlohmann::json{{"observation", observation_json(*observation)}};
}

}  // namespace policy

namespace native {
namespace {

using platform::InjectedInput;

Result<void> matches(const ObservedSnapshot& snapshot, const DispatchRequest& request,
                     const GuardClock& clock) {
  const bool same = snapshot.snapshot_id == request.action.snapshot_id &&
                    snapshot.app_id == request.action.app_id &&
                    snapshot.task_id == request.task_id &&
                    snapshot.session_id == request.session_id;
  if (!same || clock.monotonic() - snapshot.stored_at >= max_snapshot_age)
    return corvane::fail(snapshot_stale);
  return {};
}

// The observed element the action names and its fresh twin.
struct Target {
  const ObservedElement* observed = nullptr;
  platform::ScreenPoint point{};
};

Result<Target> find_target(const ObservedSnapshot& snapshot,
                           const std::vector<ObservedElement>& fresh, const Action& action) {
  if (!action.element_id)
    return Target{nullptr, map_to_screen(snapshot, action.x.value_or(0), action.y.value_or(0))};
  const auto observed =
      std::ranges::find(snapshot.elements, *action.element_id, &ObservedElement::id);
  if (observed == snapshot.elements.end()) return corvane::fail(element_not_observed);
  const auto now = std::ranges::find_if(fresh, [&](const ObservedElement& element) {
    return element.runtime_id == observed->runtime_id && element.rect == observed->rect &&
           element.label == observed->label && element.enabled;
  });
  if (now == fresh.end()) return corvane::fail(element_changed);
  return Target{&*observed, centre_of(now->rect)};
}

// The observed elements the checks of this action compare with the screen:
// the one it names, and the one each point it checks is held to (its own
// point; for a drag also the end and every step between).
std::vector<RuntimeId> consulted_elements(const ObservedSnapshot& snapshot, const Action& action) {
  std::vector<RuntimeId> ids;
  const auto add = [&](const ObservedElement* element) {
    if (element && std::ranges::find(ids, element->runtime_id) == ids.end())
      ids.push_back(element->runtime_id);
  };
  const ObservedElement* named = nullptr;
  if (action.element_id) {
    const auto found =
        std::ranges::find(snapshot.elements, *action.element_id, &ObservedElement::id);
    if (found == snapshot.elements.end()) return ids;
    named = &*found;
  }
  const platform::ScreenPoint start =
      named ? centre_of(named->rect)
            : map_to_screen(snapshot, action.x.value_or(0), action.y.value_or(0));
  add(expected_element_at(snapshot, start, named));
  if (action.type == "drag") {
    const platform::ScreenPoint end =
        map_to_screen(snapshot, action.to_x.value_or(0), action.to_y.value_or(0));
    add(expected_element_at(snapshot, end, nullptr));
    for (std::int32_t step = 1; step <= drag_steps; ++step)
      add(expected_element_at(snapshot, drag_point(start, end, step), nullptr));
  }
  return ids;
}

// Rounded to the nearest whole amount within the signed 32-bit range.
std::int32_t wheel_amount(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(value),
                                              double{std::numeric_limits<std::int32_t>::min()},
                                              double{std::numeric_limits<std::int32_t>::max()}));
}

std::vector<InjectedInput> left_click() {
  return {mouse_event(platform::mouse_left_down), mouse_event(platform::mouse_left_up)};
}

void push_key_ups(std::vector<InjectedInput>& events, const std::vector<std::uint16_t>& keys) {
  for (auto key = keys.rbegin(); key != keys.rend(); ++key)
    events.push_back(key_event(*key, 0, platform::key_up));
}

// A key down and up per UTF-16 unit; tab and line feed as their keys.
std::vector<InjectedInput> character_events(char32_t c) {
  if (c == U'\t' || c == U'\n') {
    const std::uint16_t key = c == U'\t' ? 0x09 : 0x0D;
    return {key_event(key, 0, 0), key_event(key, 0, platform::key_up)};
  }
  std::vector<std::uint16_t> units;
  if (c < 0x10000) {
    units.push_back(static_cast<std::uint16_t>(c));
  } else {
    const char32_t offset = c - 0x10000;
    units.push_back(static_cast<std::uint16_t>(0xD800 + (offset >> 10)));
    units.push_back(static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF)));
  }
  std::vector<InjectedInput> events;
  for (const std::uint16_t unit : units) {
    events.push_back(key_event(0, unit, platform::key_unicode));
    events.push_back(key_event(0, unit, platform::key_unicode | platform::key_up));
  }
  return events;
}

Result<void> send(GuardContext& guard, const std::vector<InjectedInput>& events) {
  return send_inputs(guard.desktop, events, guard.phase);
}

// Keys go to the observed window alone, checked once more as they leave.
Result<void> send_keys(GuardContext& guard, const std::vector<InjectedInput>& events) {
  if (!guard.desktop.direct_keys_to(guard.snapshot.window.handle))
    return corvane::fail(foreground_changed);
  return send(guard, events);
}

Result<void> recheck(GuardContext& guard) {
  return recheck_before_step(guard.desktop, guard.binding, guard.clock);
}

Result<void> click(GuardContext& guard, const Target& target) {
  if (auto ready = preflight_point(guard, target.point, target.observed); !ready) return ready;
  return send(guard, left_click());
}

// The application takes the focus in its own time after the click that
// gives it: the first character waits for it, a little while at most. The
// focus check before every character still decides.
constexpr int focus_settle_reads = 20;
constexpr std::chrono::milliseconds focus_settle_pause{10};

void await_focus(GuardContext& guard, const RuntimeId& element) {
  for (int read = 0; read < focus_settle_reads; ++read) {
    const auto focused = guard.desktop.focused_element(guard.snapshot.window.handle);
    if (focused && focused->runtime_id && *focused->runtime_id == element) return;
    guard.clock.wait(focus_settle_pause);
  }
}

Result<void> type_text(GuardContext& guard, const Target& target, const std::string& text) {
  if (target.observed) {
    if (auto clicked = click(guard, target); !clicked) return clicked;
    await_focus(guard, target.observed->runtime_id);
  }
  const auto characters = code_points(text);
  if (!characters) return corvane::fail(text_invalid);
  for (const char32_t c : *characters) {
    if (auto checked = recheck(guard); !checked) return checked;
    if (auto focused = check_focus(guard); !focused) return focused;
    if (auto checked = recheck(guard); !checked) return checked;
    if (auto sent = send_keys(guard, character_events(c)); !sent) return sent;
  }
  return {};
}

Result<void> drag(GuardContext& guard, const Target& target, const Action& action) {
  const platform::ScreenPoint end =
      map_to_screen(guard.snapshot, action.to_x.value_or(0), action.to_y.value_or(0));
  if (auto checked = check_point(guard, end, nullptr); !checked) return checked;
  if (auto ready = preflight_point(guard, target.point, target.observed); !ready) return ready;
  if (auto pressed = send(guard, {mouse_event(platform::mouse_left_down)}); !pressed)
    return pressed;
  const auto path = drag_path(guard, target.point, end);
  // Released whatever became of the path.
  const auto released = send(guard, {mouse_event(platform::mouse_left_up)});
  if (!path) return path;
  return released;
}

Result<void> scroll(GuardContext& guard, const Target& target, const Action& action) {
  if (auto ready = preflight_point(guard, target.point, target.observed); !ready) return ready;
  if (const std::int32_t dy = wheel_amount(action.dy.value_or(0)); dy != 0) {
    const auto down = static_cast<std::int32_t>(
        std::min<std::int64_t>(-std::int64_t{dy}, std::numeric_limits<std::int32_t>::max()));
    if (auto sent = send(guard, {mouse_event(platform::mouse_wheel, down)}); !sent) return sent;
  }
  if (auto checked = recheck(guard); !checked) return checked;
  if (const std::int32_t dx = wheel_amount(action.dx.value_or(0)); dx != 0)
    return send(guard, {mouse_event(platform::mouse_hwheel, dx)});
  return {};
}

Result<void> press_keys(GuardContext& guard, const Action& action) {
  if (auto focused = check_focus(guard); !focused) return focused;
  if (auto checked = recheck(guard); !checked) return checked;
  const auto keys = allowed_key(action.keys);
  if (!keys) return std::unexpected(keys.error());
  std::vector<InjectedInput> events;
  for (const std::uint16_t key : *keys) events.push_back(key_event(key, 0, 0));
  push_key_ups(events, *keys);
  return send_keys(guard, events);
}

bool own_window(OverlayContext* overlay, platform::NativeWindow window) {
  return overlay && (is_overlay_window(*overlay, window) || is_own_main_window(*overlay, window));
}

}  // namespace

Result<nlohmann::json> dispatch_action(const DispatchServices& services,
                                       const DispatchRequest& request, ExecutionPhase& phase) {
  std::optional<ObservedSnapshot> taken = std::move(services.cache.snapshot);
  services.cache.snapshot.reset();
  if (!taken) return corvane::fail(observe_first);
  const ObservedSnapshot& snapshot = *taken;
  const Action& action = request.action;
  if (auto same = matches(snapshot, request, services.clock); !same)
    return std::unexpected(same.error());
  if (auto valid = validate_action(action, snapshot.width, snapshot.height); !valid)
    return std::unexpected(valid.error());
  if (auto valid = policy::check_grant_expiry(request.grant_expires_at, services.clock.now_unix());
      !valid)
    return std::unexpected(valid.error());
  const StepBinding binding{services.state,
                            request.task_id,
                            request.control_generation,
                            request.connection_generation,
                            snapshot.window,
                            request.grant_expires_at};
  auto bound = [&] {
    return check_task_bound(services.state, request.task_id, request.control_generation,
                            request.connection_generation);
  };
  if (auto checked = bound(); !checked) return std::unexpected(checked.error());

  platform::ComputerDesktop& desktop = services.desktop;
  const platform::NativeWindow front = desktop.foreground_window();
  if (front != snapshot.window.handle && own_window(services.overlay, front))
    desktop.make_foreground(snapshot.window.handle);
  if (auto window = verify_target_window(desktop, snapshot.window); !window)
    return std::unexpected(window.error());
  // Only what the checks consult is read again, all of it in this one step.
  const auto fresh = read_elements_by_id(desktop, snapshot.window,
                                         consulted_elements(snapshot, action), snapshot.width,
                                         snapshot.height);
  if (!fresh) return std::unexpected(fresh.error());
  const auto target = find_target(snapshot, *fresh, action);
  if (!target) return std::unexpected(target.error());

  GuardContext guard{desktop, binding, snapshot, *fresh, target->observed, phase, services.clock};
  Result<void> done = corvane::fail(action_invalid);
  if (action.type == "click")
    done = click(guard, *target);
  else if (action.type == "type")
    done = type_text(guard, *target, action.text.value_or(std::string()));
  else if (action.type == "drag")
    done = drag(guard, *target, action);
  else if (action.type == "scroll")
    done = scroll(guard, *target, action);
  else if (action.type == "key")
    done = press_keys(guard, action);
  if (!done) return std::unexpected(done.error());
  if (auto checked = bound(); !checked) return std::unexpected(checked.error());
  return policy::post_verify(services, binding, snapshot.app_id, request.session_id,
                             request.skip_post_verification, phase);
}

}  // namespace native
}  // namespace corvane::computer
