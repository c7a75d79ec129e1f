#pragma once
// The observed editor of `ObservationScene`, ready for actions: a clock the
// test steps, points on the button and the entry that lead to the editor's
// window and elements, the entry focused, and a grant a minute long.

#include <chrono>
#include <vector>

#include "corvane/computer/dispatch.hpp"
#include "observation_fixture.hpp"

namespace corvane::computer {

struct DispatchFixture : ::testing::Test, ObservationScene {
  static constexpr std::uint64_t now_ms = 1'000'000;
  static constexpr platform::ScreenPoint button_centre{170, 85};
  static constexpr platform::ScreenPoint entry_centre{320, 125};

  DispatchFixture() {
    desktop.set_focused(editor, platform::FocusedElement{editor_pid, false, RuntimeId{7, 2}});
    clock.monotonic = [this] { return observed_at + elapsed; };
    clock.unix_ms = [this] { return unix_now; };
    clock.pause = [this](std::chrono::milliseconds duration) {
      pauses.push_back(duration);
      if (during_pause) during_pause();
    };
  }

  void SetUp() override {
    ASSERT_TRUE(observe());
    observed_at = cache.snapshot->stored_at;
    snapshot_id = cache.snapshot->snapshot_id;
    point_on(button_centre, {7, 1});
    point_on(entry_centre, {7, 2});
  }

  // The point lies in the editor, on a part of the element `id` whose parent is the element.
  void point_on(platform::ScreenPoint point, RuntimeId id) {
    desktop.place_at(point, editor);
    desktop.set_element_at(point, platform::PointElementWalk{ordinary({99}), ordinary(id)});
  }
  static platform::PointElement ordinary(RuntimeId id) {
    return {.pid = editor_pid, .password = false, .enabled = true, .runtime_id = std::move(id)};
  }

  Action action(std::string type) const {
    Action made;
    made.type = std::move(type);
    made.app_id = editor_app;
    made.snapshot_id = snapshot_id;
    return made;
  }
  Action on_element(std::string type, std::string element_id) const {
    Action made = action(std::move(type));
    made.element_id = std::move(element_id);
    return made;
  }

  Result<nlohmann::json> dispatch(const Action& made, bool skip = true) {
    const DispatchRequest request{.action = made,
                                  .task_id = "task-1",
                                  .session_id = "session-1",
                                  .control_generation = state.control_generation.load(),
                                  .connection_generation = state.connection_generation.load(),
                                  .grant_expires_at = expires_at,
                                  .skip_post_verification = skip};
    return native::dispatch_action(services(), request, phase);
  }
  DispatchServices services() {
    return {.desktop = desktop, .state = state, .cache = cache, .overlay = overlay, .clock = clock};
  }

  // Every event sent, call by call.
  std::vector<std::vector<platform::InjectedInput>> calls() const { return desktop.sent_inputs(); }

  GuardClock clock;
  std::chrono::steady_clock::time_point observed_at{};
  std::chrono::steady_clock::duration elapsed{};
  std::uint64_t unix_now = now_ms;
  std::uint64_t expires_at = now_ms + 60'000;
  std::vector<std::chrono::milliseconds> pauses;
  std::function<void()> during_pause;
  std::string snapshot_id;
  OverlayContext* overlay = nullptr;
  ExecutionPhase phase = ExecutionPhase::preflight;
};

}  // namespace corvane::computer
