#pragma once
// An allowed application on the scriptable desktop, observed for task
// "task-1" while control is enabled and connected: one window of 800 × 600
// at (100, 50) holding a button, an entry with text and a password entry.

#include <gtest/gtest.h>

#include "corvane/computer/observation.hpp"
#include "corvane/platform/fake/computer_desktop.hpp"

namespace corvane::computer {

struct ObservationScene {
  static constexpr platform::NativeWindow editor = 0x100;
  static constexpr std::uint32_t editor_pid = 100;
  static constexpr platform::ScreenRect editor_rect{100, 50, 900, 650};
  inline static const std::string editor_path = "C:\\Apps\\Editor.exe";
  inline static const std::string editor_app = "c:\\apps\\editor.exe";

  ObservationScene() {
    desktop.set_own_process(4242, "C:\\Program Files\\Pelicorn\\corvane.exe");
    add_window(editor, editor_pid, editor_path, editor_rect);
    desktop.set_element_tree(editor, platform::ElementList{button(), entry(), password()});
    (void)state.core.with([](ControlRecord& record) { record.enabled = record.connected = true; });
  }

  void add_window(platform::NativeWindow handle, std::uint32_t pid, const std::string& path,
                  platform::ScreenRect rect) {
    desktop.add_window({handle, facts(pid, rect)});
    desktop.set_process(pid, {platform::ProcessAccess::ordinary, path});
  }
  static platform::WindowFacts facts(std::uint32_t pid, platform::ScreenRect rect) {
    return {.visible = true, .class_name = "Editor", .pid = pid, .rect = rect};
  }

  static platform::ElementFacts control(RuntimeId id, platform::ScreenRect rect, std::string name,
                                        std::int32_t type) {
    return {.runtime_id = std::move(id),
            .password = false,
            .offscreen = false,
            .rect = rect,
            .name = std::move(name),
            .control_type = type,
            .value = std::nullopt,
            .enabled = true};
  }
  static platform::ElementFacts button() {
    return control({7, 1}, {120, 70, 220, 100}, "Press me", 50000);
  }
  static platform::ElementFacts entry() {
    auto facts = control({7, 2}, {120, 110, 520, 140}, "", 50004);
    facts.value = "hello";
    return facts;
  }
  static platform::ElementFacts password() {
    auto facts = control({7, 3}, {120, 150, 520, 180}, "", 50004);
    facts.password = true;
    return facts;
  }

  ObservationRequest request() const {
    return {editor_app, "task-1", "session-1", state.connection_generation.load()};
  }
  Result<ComputerObservation> observe() {
    return native::observe_window(cache, desktop, state, request());
  }
  // A snapshot from an earlier observation, which a failure must leave.
  void observe_once() {
    ASSERT_TRUE(observe());
    earlier = cache.snapshot->snapshot_id;
  }
  void expect_earlier_snapshot_kept() const {
    ASSERT_TRUE(cache.snapshot);
    EXPECT_EQ(cache.snapshot->snapshot_id, earlier);
  }

  platform::fake::FakeComputerDesktop desktop;
  ComputerState state;
  ObservationCache cache;
  std::string earlier;
};

struct ObservationFixture : ::testing::Test, ObservationScene {};

}  // namespace corvane::computer
