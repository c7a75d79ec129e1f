// Actions on the observed editor of the scriptable desktop: the observation
// each one uses up, the target found again, the events every type sends,
// the guards between them, and the post-verification that ends them.
#include "corvane/computer/dispatch.hpp"

#include <gtest/gtest.h>

#include "corvane/computer/lifecycle.hpp"
#include "dispatch_fixture.hpp"

namespace corvane::computer {
namespace {

using namespace std::chrono_literals;
using native::key_event;
using native::mouse_event;
using platform::InjectedInput;
using platform::ScreenPoint;

using Dispatch = DispatchFixture;

std::string failure(const Result<nlohmann::json>& result) {
  return result ? std::string() : result.error().text;
}

InjectedInput move_to(ScreenPoint point) {
  InjectedInput move = mouse_event(0xC001);
  move.x = *native::normalize_coordinate(point.x, 0, 1'920);
  move.y = *native::normalize_coordinate(point.y, 0, 1'080);
  return move;
}

const std::vector<InjectedInput> click_events{mouse_event(platform::mouse_left_down),
                                              mouse_event(platform::mouse_left_up)};

std::vector<InjectedInput> pair(std::uint16_t key, std::uint16_t scan, std::uint32_t flags) {
  return {key_event(key, scan, flags), key_event(key, scan, flags | platform::key_up)};
}

struct Reobserve : Dispatch {
  void again() {
    ASSERT_TRUE(observe());
    observed_at = cache.snapshot->stored_at;
    snapshot_id = cache.snapshot->snapshot_id;
    elapsed = {};
  }
};

TEST_F(Dispatch, AClickOnAnElementMovesTheCursorToItsCentreAndClicksThereMarked) {
  const auto result = dispatch(on_element("click", "7.1"));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, (nlohmann::json{{"eventCompleted", true}, {"verificationSkipped", true}}));
  EXPECT_EQ(phase, ExecutionPhase::dispatch);
  const auto sent = calls();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::vector{move_to(button_centre)});
  EXPECT_EQ(sent[0][0].mouse_flags, 0xC001u);
  EXPECT_EQ(sent[1], click_events);
  for (const auto& call : sent)
    for (const auto& event : call) EXPECT_EQ(event.mark, injection_mark);
  EXPECT_EQ(desktop.cursor_position(), button_centre);
  EXPECT_FALSE(cache.snapshot) << "the observation serves one action";
}

TEST_F(Dispatch, OneObservationServesOneActionAndOnlyItsOwnTaskForUnder120Seconds) {
  Action click = action("click");
  click.x = 70;
  click.y = 35;
  EXPECT_TRUE(dispatch(click));
  EXPECT_EQ(failure(dispatch(click)), observe_first);

  struct Case {
    std::function<void(Action&, ObservedSnapshot&)> change;
    std::chrono::seconds age;
    std::string expected;
  };
  const std::vector<Case> cases{
      {[](Action&, ObservedSnapshot& s) { s.task_id = "task-2"; }, 0s, snapshot_stale},
      {[](Action&, ObservedSnapshot& s) { s.session_id = "session-2"; }, 0s, snapshot_stale},
      {[](Action& a, ObservedSnapshot&) { a.app_id = "c:\\apps\\other.exe"; }, 0s, snapshot_stale},
      {[](Action& a, ObservedSnapshot&) { a.snapshot_id = "snap-other"; }, 0s, snapshot_stale},
      {[](Action&, ObservedSnapshot&) {}, 120s, snapshot_stale},
      {[](Action&, ObservedSnapshot&) {}, 119s, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(observe());
    observed_at = cache.snapshot->stored_at;
    snapshot_id = cache.snapshot->snapshot_id;
    Action made = action("click");
    made.x = 70;
    made.y = 35;
    c.change(made, *cache.snapshot);
    elapsed = c.age;
    const std::size_t before = calls().size();
    EXPECT_EQ(failure(dispatch(made)), c.expected) << c.age.count();
    if (!c.expected.empty()) {
      EXPECT_EQ(calls().size(), before);
    }
  }
}

TEST_F(Reobserve, TheNamedElementMustBeObservedAndStillThereUnchangedAndEnabled) {
  EXPECT_EQ(failure(dispatch(on_element("click", "9.9"))), element_not_observed);
  auto relabelled = ObservationScene::button();
  relabelled.name = "Pressed";
  auto moved = ObservationScene::button();
  moved.rect->left += 1;
  auto disabled = ObservationScene::button();
  disabled.enabled = false;
  for (const auto& changed : {relabelled, moved, disabled}) {
    again();
    desktop.set_element_tree(editor, platform::ElementList{changed, entry(), password()});
    EXPECT_EQ(failure(dispatch(on_element("click", "7.1"))), element_changed);
    desktop.set_element_tree(editor, platform::ElementList{button(), entry(), password()});
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(Dispatch, TypingChecksTheFocusBeforeEveryCharacterAndSendsEachAsItsOwnCall) {
  Action typing = action("type");
  typing.text = "a\tb\n";
  ASSERT_TRUE(dispatch(typing));
  const auto sent = calls();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], pair(0, 'a', platform::key_unicode));
  EXPECT_EQ(sent[1], pair(0x09, 0, 0));
  EXPECT_EQ(sent[2], pair(0, 'b', platform::key_unicode));
  EXPECT_EQ(sent[3], pair(0x0D, 0, 0));
}

TEST_F(Reobserve, ACharacterBeyondSixteenBitsIsTypedAsItsTwoUnitsAndAnElementIsClickedFirst) {
  Action typing = on_element("type", "7.2");
  typing.text = "😀";
  ASSERT_TRUE(dispatch(typing));
  auto sent = calls();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], std::vector{move_to(entry_centre)});
  EXPECT_EQ(sent[1], click_events);
  auto units = pair(0, 0xD83D, platform::key_unicode);
  const auto low = pair(0, 0xDE00, platform::key_unicode);
  units.insert(units.end(), low.begin(), low.end());
  EXPECT_EQ(sent[2], units);

  // The focus checks name the reason they stop.
  struct Case {
    std::optional<platform::FocusedElement> focused;
    std::string expected;
  };
  const std::vector<Case> cases{
      {std::nullopt, focus_unreadable},
      {platform::FocusedElement{1, false, RuntimeId{7, 2}}, focus_not_allowed},
      {platform::FocusedElement{editor_pid, true, RuntimeId{7, 2}}, focus_not_allowed},
      {platform::FocusedElement{editor_pid, std::nullopt, RuntimeId{7, 2}}, focus_not_allowed},
      {platform::FocusedElement{editor_pid, false, RuntimeId{7, 1}}, focus_element_changed},
      {platform::FocusedElement{editor_pid, false,
                                std::unexpected(platform::RuntimeIdFailure::unreadable)},
       runtime_id_unreadable},
  };
  for (const Case& c : cases) {
    desktop.set_focused(editor, platform::FocusedElement{editor_pid, false, RuntimeId{7, 2}});
    again();
    desktop.set_focused(editor, c.focused);
    Action key = action("key");
    key.keys = std::vector<std::string>{"enter"};
    EXPECT_EQ(failure(dispatch(key)), c.expected);
  }
  // Neither a named element nor a focus when observed.
  desktop.set_focused(editor, std::nullopt);
  again();
  desktop.set_focused(editor, platform::FocusedElement{editor_pid, false, RuntimeId{7, 2}});
  typing = action("type");
  typing.text = "x";
  EXPECT_EQ(failure(dispatch(typing)), focus_unknown);
  EXPECT_EQ(calls().size(), sent.size());
}

TEST_F(Reobserve, TypingOnAnElementWaitsBrieflyForTheFocusItsClickGivesAndNeverLonger) {
  // The focus is on the button; the entry takes it only in the pause after
  // the click that gives it.
  desktop.set_focused(editor, platform::FocusedElement{editor_pid, false, RuntimeId{7, 1}});
  during_pause = [&] {
    desktop.set_focused(editor, platform::FocusedElement{editor_pid, false, RuntimeId{7, 2}});
  };
  Action typing = on_element("type", "7.2");
  typing.text = "ab";
  const auto typed = dispatch(typing);
  ASSERT_TRUE(typed) << typed.error().text;
  EXPECT_EQ(pauses, std::vector{10ms});
  const auto sent = calls();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2], pair(0, 'a', platform::key_unicode));
  EXPECT_EQ(sent[3], pair(0, 'b', platform::key_unicode));

  // A focus that never comes stops the typing after a fifth of a second,
  // before its first character.
  again();
  pauses.clear();
  during_pause = nullptr;
  desktop.set_focused(editor, platform::FocusedElement{editor_pid, false, RuntimeId{7, 1}});
  typing = on_element("type", "7.2");
  typing.text = "ab";
  EXPECT_EQ(failure(dispatch(typing)), focus_element_changed);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(20, 10ms));
  EXPECT_EQ(calls().size(), sent.size() + 2);
}

TEST_F(Dispatch, AKeyCombinationPressesInOrderAndReleasesInReverseInOneCall) {
  Action keys = action("key");
  keys.keys = std::vector<std::string>{"shift", "up", "tab"};
  ASSERT_TRUE(dispatch(keys));
  const auto sent = calls();
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<InjectedInput> expected{key_event(0x10, 0, 0),
                                            key_event(0x26, 0, 0),
                                            key_event(0x09, 0, 0),
                                            key_event(0x09, 0, platform::key_up),
                                            key_event(0x26, 0, platform::key_up),
                                            key_event(0x10, 0, platform::key_up)};
  EXPECT_EQ(sent[0], expected);
}

TEST_F(Dispatch, AScrollSendsTheVerticalWheelReversedThenTheHorizontalRounded) {
  Action scroll = action("scroll");
  scroll.x = 70;
  scroll.y = 35;
  scroll.dy = 2.6;
  scroll.dx = -1.4;
  ASSERT_TRUE(dispatch(scroll));
  const auto sent = calls();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], std::vector{move_to(button_centre)});
  EXPECT_EQ(sent[1], std::vector{mouse_event(platform::mouse_wheel, -3)});
  EXPECT_EQ(sent[2], std::vector{mouse_event(platform::mouse_hwheel, -1)});
}

struct Drag : Dispatch {
  static ScreenPoint step(int i) {
    return {button_centre.x + (entry_centre.x - button_centre.x) * i / 20,
            button_centre.y + (entry_centre.y - button_centre.y) * i / 20};
  }
  void SetUp() override {
    Dispatch::SetUp();
    for (int i = 1; i <= 20; ++i) {
      RuntimeId under{98};
      for (const auto& element : cache.snapshot->elements)
        if (element.rect.left <= step(i).x && step(i).x < element.rect.right &&
            element.rect.top <= step(i).y && step(i).y < element.rect.bottom)
          under = element.runtime_id;
      point_on(step(i), under);
    }
  }
  Action drag() const {
    Action made = on_element("drag", "7.1");
    made.to_x = 220;
    made.to_y = 75;
    return made;
  }
};

TEST_F(Drag, TheButtonGoesDownAtTheStartMovesInTwentyCheckedStepsAndComesUpAtTheEnd) {
  ASSERT_TRUE(dispatch(drag()));
  const auto sent = calls();
  ASSERT_EQ(sent.size(), 23u);
  EXPECT_EQ(sent[0], std::vector{move_to(button_centre)});
  EXPECT_EQ(sent[1], std::vector{mouse_event(platform::mouse_left_down)});
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(sent[1 + i], std::vector{move_to(step(i))}) << i;
  EXPECT_EQ(sent[21], std::vector{move_to(entry_centre)});
  EXPECT_EQ(sent[22], std::vector{mouse_event(platform::mouse_left_up)});
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(20, 10ms));
}

TEST_F(Drag, AnElementThePathCrossesIsReadAgainAndAChangeToItStopsThePathThere) {
  // A strip between the button and the entry, which steps 8 to 12 cross.
  const auto strip = control({7, 4}, {120, 100, 520, 110}, "Strip", 50020);
  auto relabelled = strip;
  relabelled.name = "Moved on";
  struct Case {
    platform::ElementFacts now;
    std::string failure;
    std::size_t calls;  // moves and presses sent
  };
  for (const Case& c : {Case{strip, "", 23}, Case{relabelled, point_element_changed, 10}}) {
    desktop.set_element_tree(editor, platform::ElementList{button(), entry(), password(), strip});
    ASSERT_TRUE(observe());
    observed_at = cache.snapshot->stored_at;
    snapshot_id = cache.snapshot->snapshot_id;
    for (int i = 8; i <= 12; ++i) point_on(step(i), {7, 4});
    desktop.set_element_tree(editor, platform::ElementList{button(), entry(), password(), c.now});
    const std::size_t before = calls().size();
    EXPECT_EQ(failure(dispatch(drag())), c.failure) << c.failure;
    const auto sent = calls();
    ASSERT_EQ(sent.size() - before, c.calls) << c.failure;
    EXPECT_EQ(sent.back(), std::vector{mouse_event(platform::mouse_left_up)});
  }
}

TEST_F(Drag, APathThePersonInterruptsStillReleasesTheButtonAndReportsThePath) {
  int moves = 0;
  desktop.during("send_input", [&] {
    if (++moves == 6) desktop.hold_cursor(true);  // the person's hand on the mouse
  });
  EXPECT_EQ(failure(dispatch(drag())), cursor_missed);
  auto sent = calls();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent.back(), std::vector{mouse_event(platform::mouse_left_up)});
  EXPECT_EQ(phase, ExecutionPhase::dispatch);

  // A release the system refuses too: the path's failure is still the one reported.
  ASSERT_TRUE(observe());
  observed_at = cache.snapshot->stored_at;
  snapshot_id = cache.snapshot->snapshot_id;
  desktop.hold_cursor(false);
  moves = 0;
  desktop.during("send_input", [&] {
    if (++moves == 3) {
      desktop.hold_cursor(true);
      desktop.accept_only({1, 0});  // this move, then the release
    }
  });
  EXPECT_EQ(failure(dispatch(drag())), cursor_missed);
  sent = calls();
  EXPECT_EQ(sent.back(), std::vector{mouse_event(platform::mouse_left_up)});
}

TEST_F(Dispatch, AClickThatTheSystemTakesOnlyInPartIsReleasedAndNeverCountsAsDone) {
  desktop.accept_only({1, 1});
  EXPECT_EQ(failure(dispatch(on_element("click", "7.1"))), input_incomplete);
  const auto sent = calls();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], std::vector{mouse_event(platform::mouse_left_up)});
  EXPECT_EQ(phase, ExecutionPhase::dispatch);
}

TEST_F(Reobserve, TheCursorMustReachThePointOnAUsableScreen) {
  desktop.set_virtual_screen(platform::VirtualScreen{0, 0, 1, 1'080});
  EXPECT_EQ(failure(dispatch(on_element("click", "7.1"))), screen_unavailable);
  again();
  desktop.set_virtual_screen(platform::VirtualScreen{200, 0, 1'720, 1'080});
  EXPECT_EQ(failure(dispatch(on_element("click", "7.1"))), outside_screen);
  EXPECT_TRUE(calls().empty());
  again();
  desktop.set_virtual_screen(platform::VirtualScreen{0, 0, 1'920, 1'080});
  desktop.hold_cursor(true);
  EXPECT_EQ(failure(dispatch(on_element("click", "7.1"))), cursor_missed);
  again();
  desktop.hold_cursor(false);
  desktop.during("cursor_position", [&] { desktop.set_cursor(std::nullopt); });
  EXPECT_EQ(failure(dispatch(on_element("click", "7.1"))), cursor_missed);
  for (const auto& call : calls()) EXPECT_EQ(call.size(), 1u) << "no click after a missed move";
}

TEST_F(Reobserve, TheGrantIsCheckedAtTheStartAndBeforeEveryStep) {
  unix_now = expires_at;
  EXPECT_EQ(failure(dispatch(on_element("click", "7.1"))), policy::grant_expired);
  EXPECT_TRUE(calls().empty());
  again();
  unix_now = expires_at - 1;
  desktop.during("send_input", [&] { unix_now = expires_at; });
  Action typing = action("type");
  typing.text = "abc";
  EXPECT_EQ(failure(dispatch(typing)), policy::grant_expired);
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(Dispatch, StoppingControlWhileTypingEndsTheTextAtTheNextCharacter) {
  desktop.during("send_input", [&] {
    (void)state.core.with(
        [&](ControlRecord& record) { stop_with_message(state, record, "电脑控制已停止"); });
  });
  Action typing = action("type");
  typing.text = "abc";
  EXPECT_EQ(failure(dispatch(typing)), "电脑连接或本地授权已改变，旧动作已撤销");
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(phase, ExecutionPhase::dispatch);
}

// The keyboard goes to another window between the last check and the
// keys: the keys of that step are not sent, for typed text and a combination.
TEST_F(Dispatch, KeysAreNotSentWhenAnotherWindowTakesTheKeyboardJustBeforeThem) {
  Action typing = action("type");
  typing.text = "ab";
  Action keys = action("key");
  keys.keys = std::vector<std::string>{"enter"};
  for (const Action& keyed : {typing, keys}) {
    SCOPED_TRACE(keyed.type);
    desktop.set_foreground(editor);
    ASSERT_TRUE(observe());
    Action fresh = keyed;
    fresh.snapshot_id = cache.snapshot->snapshot_id;
    phase = ExecutionPhase::preflight;
    desktop.during("direct_keys_to", [&] { desktop.set_foreground(0x300); });
    EXPECT_EQ(failure(dispatch(fresh)), "前台窗口已变化，请重新观察");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(phase, ExecutionPhase::preflight);
    desktop.during("direct_keys_to", [] {});
  }
}

TEST_F(Dispatch, TheProgramsOwnWindowInFrontGivesTheForegroundBackToTheObservedWindow) {
  constexpr platform::NativeWindow main = 0x900, other = 0x300;
  desktop.add_window({main, facts(4242, {0, 0, 400, 300})});
  add_window(other, 300, "C:\\Apps\\Other.exe", {0, 0, 400, 300});
  OverlayContext context(desktop);
  context.state = &state;
  context.main_window = main;
  overlay = &context;
  desktop.set_foreground(main);
  ASSERT_TRUE(dispatch(on_element("click", "7.1")));
  EXPECT_EQ(desktop.foreground_requests().back(), editor);

  // Another application in front is not the program's to move.
  ASSERT_TRUE(observe());
  observed_at = cache.snapshot->stored_at;
  snapshot_id = cache.snapshot->snapshot_id;
  desktop.set_foreground(other);
  const auto requests = desktop.foreground_requests().size();
  EXPECT_EQ(failure(dispatch(on_element("click", "7.1"))), foreground_changed);
  EXPECT_EQ(desktop.foreground_requests().size(), requests);
}

TEST_F(Dispatch, PostVerificationWaitsThenObservesAgainAndKeepsTheNewObservation) {
  const auto result = dispatch(on_element("click", "7.1"), false);
  ASSERT_TRUE(result) << result.error().text;
  ASSERT_TRUE(result->contains("observation"));
  EXPECT_EQ(phase, ExecutionPhase::post_observe);
  EXPECT_EQ(pauses, std::vector{80ms});
  ASSERT_TRUE(cache.snapshot);
  EXPECT_NE(cache.snapshot->snapshot_id, snapshot_id);
  EXPECT_EQ((*result)["observation"]["snapshotId"], cache.snapshot->snapshot_id);
}

TEST_F(Dispatch, AWindowThatLosesTheForegroundDuringThePauseFailsAfterTheInput) {
  add_window(0x300, 300, "C:\\Apps\\Other.exe", {0, 0, 400, 300});
  during_pause = [&] { desktop.set_foreground(0x300); };
  EXPECT_EQ(failure(dispatch(on_element("click", "7.1"), false)), foreground_changed);
  EXPECT_EQ(phase, ExecutionPhase::post_observe);
  EXPECT_FALSE(cache.snapshot);
}

}  // namespace
}  // namespace corvane::computer

namespace corvane::computer {
namespace {

// The point checks one by one, in their order, on the observed button.
TEST_F(DispatchFixture, ThePointMustHoldTheUnchangedElementInTheWindowOnAnOrdinaryControl) {
  using platform::PointElement;
  using platform::PointElementWalk;
  constexpr platform::NativeWindow other = 0x300;
  add_window(other, 300, "C:\\Apps\\Other.exe", {0, 0, 400, 300});
  const ObservedSnapshot& snapshot = *cache.snapshot;
  const StepBinding binding{state,
                            "task-1",
                            state.control_generation.load(),
                            state.connection_generation.load(),
                            snapshot.window,
                            expires_at};
  const ObservedElement* button = &snapshot.elements[0];
  auto with = [](PointElement element, auto&& change) {
    change(element);
    return element;
  };
  struct Case {
    std::string what;
    std::function<void(std::vector<ObservedElement>&)> fresh_change;
    platform::NativeWindow under;
    std::optional<PointElementWalk> walk;
    const ObservedElement* expected;
    std::string failure;
  };
  const auto same = [](std::vector<ObservedElement>&) {};
  const PointElementWalk through_label{ordinary({99}), ordinary({7, 1})};
  const std::vector<Case> cases{
      {"fine", same, editor, through_label, button, ""},
      {"value changed, even when covered", [](auto& fresh) { fresh[0].value = "now"; }, other,
       through_label, button, point_element_changed},
      {"disabled", [](auto& fresh) { fresh[0].enabled = false; }, editor, through_label, button,
       point_element_changed},
      {"gone", [](auto& fresh) { fresh.erase(fresh.begin()); }, editor, through_label, nullptr,
       point_element_changed},
      {"covered though the element matches", same, other, through_label, button, point_covered},
      {"nothing under the point", same, 0, through_label, button, point_covered},
      {"lookup fails", same, editor, std::nullopt, button, point_unreadable},
      {"another process", same, editor,
       PointElementWalk{with(ordinary({7, 1}), [](auto& e) { e.pid = 300; })}, button,
       point_not_ordinary},
      {"a password control", same, editor,
       PointElementWalk{with(ordinary({7, 1}), [](auto& e) { e.password = true; })}, button,
       point_not_ordinary},
      {"an unreadable element", same, editor, PointElementWalk{std::nullopt}, button,
       point_not_ordinary},
      {"the walk never meets it", same, editor, PointElementWalk{ordinary({99}), ordinary({98})},
       button, point_element_changed},
      {"a disabled parent on the way", same, editor,
       PointElementWalk{ordinary({99}), with(ordinary({98}), [](auto& e) { e.enabled = false; }),
                        ordinary({7, 1})},
       button, point_element_changed},
      {"an unreadable parent on the way", same, editor,
       PointElementWalk{ordinary({99}), std::nullopt, ordinary({7, 1})}, button,
       point_element_changed},
  };
  for (const Case& c : cases) {
    std::vector<ObservedElement> fresh = snapshot.elements;
    c.fresh_change(fresh);
    GuardContext guard{desktop, binding, snapshot, fresh, nullptr, phase, clock};
    desktop.place_at(button_centre, c.under);
    desktop.set_element_at(button_centre, c.walk);
    const auto checked = native::check_point(guard, button_centre, c.expected);
    EXPECT_EQ(checked ? std::string() : checked.error().text, c.failure) << c.what;
  }

  // Without an element the walk's ordinary first element is enough, and the
  // button under the point counts as expected when none is named.
  std::vector<ObservedElement> fresh = snapshot.elements;
  GuardContext guard{desktop, binding, snapshot, fresh, nullptr, phase, clock};
  desktop.place_at(button_centre, editor);
  desktop.set_element_at(button_centre, PointElementWalk{ordinary({99}), ordinary({98})});
  const auto checked = native::check_point(guard, button_centre, nullptr);
  EXPECT_EQ(checked ? std::string() : checked.error().text, point_element_changed);
  constexpr ScreenPoint empty{700, 400};
  desktop.place_at(empty, editor);
  desktop.set_element_at(empty, PointElementWalk{ordinary({98})});
  EXPECT_TRUE(native::check_point(guard, empty, nullptr));
  // A walk of more than 64 elements stops looking.
  PointElementWalk deep(64, ordinary({98}));
  deep.push_back(ordinary({7, 1}));
  desktop.set_element_at(button_centre, deep);
  EXPECT_FALSE(native::check_point(guard, button_centre, button));
  deep.erase(deep.begin());
  desktop.set_element_at(button_centre, deep);
  EXPECT_TRUE(native::check_point(guard, button_centre, button));
}

}  // namespace
}  // namespace corvane::computer
