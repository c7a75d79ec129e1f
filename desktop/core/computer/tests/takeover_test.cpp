#include "corvane/computer/takeover.hpp"

#include <gtest/gtest.h>

#include "overlay_fixture.hpp"

namespace corvane::computer {
namespace {

using Kind = platform::InputEvent::Kind;
using Takeover = OverlayFixture;

constexpr platform::ScreenPoint somewhere{300, 300};

TEST_F(Takeover, OwnWindowsAreTheOverlayAndTheMainWindowWithTheirChildren) {
  // Before the context knows them, nothing is the program's.
  EXPECT_FALSE(native::is_own_main_window(context, main_window));
  EXPECT_FALSE(native::is_overlay_window(context, 0x7001));
  set_up();
  const auto overlay_handle = overlay().handle();
  constexpr platform::NativeWindow overlay_child = 0x7100;
  desktop.add_window({overlay_child, platform::WindowFacts{.pid = own_pid}, overlay_handle});
  struct Case {
    platform::NativeWindow window;
    bool overlay;
    bool main;
  };
  const Case cases[] = {
      {0, false, false},           {overlay_handle, true, false}, {overlay_child, true, false},
      {main_window, false, true},  {main_child, false, true},     {other_app, false, false},
      {other_child, false, false}, {0x999, false, false},  // gone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(native::is_overlay_window(context, c.window), c.overlay) << std::hex << c.window;
    EXPECT_EQ(native::is_own_main_window(context, c.window), c.main) << std::hex << c.window;
  }
  // A main window handle that is no longer this process's window is not ours.
  context.main_window.store(other_app);
  EXPECT_FALSE(native::is_own_main_window(context, other_child));
}

TEST_F(Takeover, TheHooksDecideFromTheEventTheWindowsAndTheDispatch) {
  set_up();
  const auto overlay_handle = overlay().handle();
  struct Case {
    const char* what;
    Kind kind;
    bool plain_move;
    bool marked;
    bool active;
    bool dispatching;
    platform::NativeWindow window;  // the foreground for keys, under the point for the mouse
    bool takes_over;
  };
  const Case cases[] = {
      {"key in another app", Kind::keyboard, false, false, true, false, other_app, true},
      {"key with no focus", Kind::keyboard, false, false, true, false, 0, true},
      {"key in the main window", Kind::keyboard, false, false, true, false, main_child, false},
      {"key on the overlay", Kind::keyboard, false, false, true, false, overlay_handle, false},
      {"key on the overlay mid-dispatch", Kind::keyboard, false, false, true, true, overlay_handle,
       true},
      {"key in the main window mid-dispatch", Kind::keyboard, false, false, true, true, main_window,
       true},
      {"marked key", Kind::keyboard, false, true, true, true, other_app, false},
      {"key with no task", Kind::keyboard, false, false, false, true, other_app, false},
      {"move between dispatches", Kind::mouse, true, false, true, false, other_app, false},
      {"move mid-dispatch", Kind::mouse, true, false, true, true, other_app, true},
      {"move over the overlay mid-dispatch", Kind::mouse, true, false, true, true, overlay_handle,
       true},
      {"click in another app", Kind::mouse, false, false, true, false, other_child, true},
      {"click on nothing", Kind::mouse, false, false, true, false, 0, true},
      {"click on the stop button", Kind::mouse, false, false, true, false, overlay_handle, false},
      {"click in the main window", Kind::mouse, false, false, true, false, main_child, false},
      {"click in the main window mid-dispatch", Kind::mouse, false, false, true, true, main_child,
       true},
      {"marked click", Kind::mouse, false, true, true, false, other_app, false},
      {"marked move mid-dispatch", Kind::mouse, true, true, true, true, other_app, false},
      {"click with no task", Kind::mouse, false, false, false, false, other_app, false},
  };
  for (const auto& c : cases) {
    state.active.store(c.active);
    state.dispatching.store(c.dispatching);
    state.taken_over.store(false);
    context.takeover_notice.store(false);
    desktop.set_foreground(c.kind == Kind::keyboard ? c.window : other_app);
    desktop.place_at(somewhere, c.kind == Kind::mouse ? c.window : other_app);
    const auto generation = state.control_generation.load();
    desktop.push_input(
        {.kind = c.kind, .plain_move = c.plain_move, .point = somewhere, .marked = c.marked});
    EXPECT_EQ(state.taken_over.load(), c.takes_over) << c.what;
    EXPECT_EQ(context.takeover_notice.load(), c.takes_over) << c.what;
    EXPECT_EQ(state.control_generation.load(), generation + (c.takes_over ? 1 : 0)) << c.what;
  }
}

TEST_F(Takeover, BeforeTheStateIsKnownTheHooksDoNothing) {
  state.active.store(true);
  state.dispatching.store(true);
  native::input_hook(context, {.kind = Kind::keyboard});
  native::input_hook(context, {.kind = Kind::mouse});
  EXPECT_FALSE(state.taken_over.load());
  EXPECT_FALSE(context.takeover_notice.load());
  EXPECT_EQ(state.control_generation.load(), 0u);
}

TEST_F(Takeover, TheHooksTakeNoLockOfTheState) {
  set_up();
  run_task();
  desktop.set_foreground(other_app);
  // Held while the hook runs: a hook that wanted either lock would never return.
  state.core.with_even_if_broken([&](ControlRecord&) {
    state.journal.with_even_if_broken(
        [&](SharedJournal&) { desktop.push_input({.kind = Kind::keyboard}); });
  });
  EXPECT_TRUE(state.taken_over.load());
  EXPECT_TRUE(context.takeover_notice.load());
}

TEST_F(Takeover, TheNextTickStopsTheTaskOnceAndRecordsItInTheJournal) {
  set_up();
  start_connection();
  run_task();
  overlay().tick();
  ASSERT_EQ(overlay().text(), "小鹈正在操作电脑 · 移动鼠标或按键暂停");
  (void)events();
  const auto control = state.control_generation.load();
  const auto connection = state.connection_generation.load();
  desktop.set_foreground(other_app);
  desktop.push_input({.kind = Kind::keyboard});
  // The running action fails at its next check, before any tick.
  EXPECT_EQ(check_task_bound(state, "task-1", control + 1, connection).error().text,
            "用户已接管，操作已暂停");
  desktop.push_input({.kind = Kind::keyboard});
  overlay().tick();
  const auto after = record();
  EXPECT_TRUE(after.enabled);
  EXPECT_EQ(after.last_message, "用户已接管，电脑操作已暂停");
  EXPECT_EQ(after.current_task_id, std::nullopt);
  EXPECT_TRUE(after.tables.stopped_tasks.contains("task-1"));
  EXPECT_FALSE(state.taken_over.load());
  EXPECT_FALSE(state.active.load());
  const auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["error"], "用户已接管，电脑操作已暂停");
  EXPECT_EQ(sent[0]["enabled"], true);
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  const auto& entry = lines[0].at("log");
  EXPECT_EQ(entry["status"], "taken_over");
  EXPECT_EQ(entry["message"], "用户使用键鼠接管，电脑操作已暂停");
  EXPECT_EQ(entry["taskId"], "");
  EXPECT_EQ(entry["sessionId"], "");
  for (const char* absent : {"requestId", "actionType", "appId"})
    EXPECT_FALSE(entry.contains(absent)) << absent;
  EXPECT_EQ(overlay().text(), "电脑控制已开启 · 您可以随时停止");
  EXPECT_TRUE(overlay().shown());
  // Nothing more happens on later ticks.
  overlay().tick();
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(journal_lines().size(), 1u);
}

TEST_F(Takeover, WithoutAJournalOrThroughBrokenLocksTheStopStillHappens) {
  struct Case {
    const char* what;
    bool journal;
    bool poison_journal_slot;
    bool poison_core;
  };
  const Case cases[] = {
      {"no journal", false, false, false},
      {"broken journal slot", true, true, false},
      {"broken core lock", true, false, true},
  };
  // One program per case: each starts from a clean state and journal.
  struct Program final : OverlayFixture {
    void TestBody() override {}
  };
  for (const auto& c : cases) {
    Program fixture;
    fixture.set_up();
    if (c.journal) fixture.start_connection();
    fixture.run_task();
    fixture.desktop.set_foreground(other_app);
    fixture.desktop.push_input({.kind = Kind::keyboard});
    if (c.poison_journal_slot) fixture.state.journal.poison();
    if (c.poison_core) fixture.state.core.poison();
    const auto generation = fixture.state.control_generation.load();
    fixture.overlay().tick();
    EXPECT_EQ(fixture.record().last_message, "用户已接管，电脑操作已暂停") << c.what;
    EXPECT_GT(fixture.state.control_generation.load(), generation) << c.what;
    EXPECT_FALSE(fixture.state.taken_over.load()) << c.what;
    const std::size_t expected_lines = c.journal && !c.poison_journal_slot ? 1 : 0;
    if (c.journal) {
      EXPECT_EQ(fixture.journal_lines().size(), expected_lines) << c.what;
    }
    EXPECT_EQ(fixture.overlay().shown(), !c.poison_core) << c.what;
  }
}

}  // namespace
}  // namespace corvane::computer
