// The guards that need no desktop: the action against its picture, the
// allowed keys, the screen point of a picture point and the cursor's
// normalised coordinates, and the releases after a call accepted in part.
#include "corvane/computer/guards.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvane/platform/fake/computer_desktop.hpp"

namespace corvane::computer::native {
namespace {

using platform::InjectedInput;

std::string failure(const Result<void>& result) {
  return result ? std::string() : result.error().text;
}

TEST(ValidateAction, EachTypeIsCheckedAgainstThePictureItWasPlannedOn) {
  const auto with = [](std::string type, auto&& change) {
    Action action;
    action.type = std::move(type);
    change(action);
    return action;
  };
  const auto none = [](Action&) {};
  const std::string tabs_and_feeds(8'192, '\t');
  std::string eight_k(8'190, 'a');
  eight_k += "\t\n";
  struct Case {
    Action action;
    std::string expected;
  };
  const std::vector<Case> cases{
      {with("click", [](Action& a) { a.x = 10, a.y = 10; }), ""},
      {with("click", none), outside_window},
      {with("click", [](Action& a) { a.x = 800, a.y = 10; }), outside_window},
      {with("click", [](Action& a) { a.x = 799.5, a.y = 599.5; }), ""},
      {with("click", [](Action& a) { a.x = -0.5, a.y = 10; }), outside_window},
      {with("click", [](Action& a) { a.x = NAN, a.y = 10; }), outside_window},
      {with("click", [](Action& a) { a.element_id = "7.1"; }), ""},
      {with("drag", [](Action& a) { a.x = 1, a.y = 1, a.to_x = 2, a.to_y = 600; }), outside_window},
      {with("drag", [](Action& a) { a.element_id = "7.1", a.to_x = 2, a.to_y = 3; }), ""},
      {with("drag", [](Action& a) { a.element_id = "7.1"; }), outside_window},
      {with("scroll", [](Action& a) { a.x = a.y = 1, a.dx = 0, a.dy = 0; }), scroll_invalid},
      {with("scroll", [](Action& a) { a.x = a.y = 1; }), scroll_invalid},
      {with("scroll", [](Action& a) { a.x = a.y = 1, a.dy = 1'200.5; }), scroll_invalid},
      {with("scroll", [](Action& a) { a.x = a.y = 1, a.dx = INFINITY, a.dy = 1; }), scroll_invalid},
      {with("scroll", [](Action& a) { a.x = a.y = 1, a.dy = -1'200; }), ""},
      {with("scroll", [](Action& a) { a.dx = 3; }), outside_window},
      {with("type", none), text_missing},
      {with("type", [](Action& a) { a.text = ""; }), text_invalid},
      {with("type", [](Action& a) { a.text = "a\rb"; }), text_invalid},
      {with("type", [](Action& a) { a.text = "a\u0085b"; }), text_invalid},
      {with("type", [](Action& a) { a.text = "a\x7f"; }), text_invalid},
      {with("type", [&](Action& a) { a.text = std::string(8'193, 'a'); }), text_invalid},
      {with("type", [&](Action& a) { a.text = eight_k; }), ""},
      {with("type", [&](Action& a) { a.text = tabs_and_feeds; }), ""},
      {with("type", [](Action& a) { a.text = "ab中😀"; }), ""},
      {with("key", none), keys_invalid},
      {with("key",
            [](Action& a) {
              a.keys = std::vector<std::string>{"ctrl", "c"};
            }),
       ""},
      {with("Type", [](Action& a) { a.text = "a"; }), action_unsupported},
      {with("hover", none), action_unsupported},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure(validate_action(c.action, 800, 600)), c.expected)
        << c.action.type << " " << c.action.text.value_or("");
}

TEST(AllowedKey, OnlyPlainKeysAndCtrlWithOneEditingLetterMayBePressed) {
  using Names = std::vector<std::string>;
  using Codes = std::vector<std::uint16_t>;
  struct Case {
    std::optional<Names> names;
    Codes codes;
    std::string failure;
  };
  const std::vector<Case> cases{
      {Names{"ctrl", "c"}, {0x11, 0x43}, ""},
      {Names{"Control", "V"}, {0x11, 0x56}, ""},
      {Names{"shift", "tab"}, {0x10, 0x09}, ""},
      {Names{"Enter"}, {0x0D}, ""},
      {Names{"PageDown", "ArrowUp", "ESC"}, {0x22, 0x26, 0x1B}, ""},
      {Names{"c", "ctrl"}, {}, shortcut_needs_person},
      {Names{"ctrl", "shift"}, {}, shortcut_needs_person},
      {Names{"ctrl"}, {}, shortcut_needs_person},
      {Names{"ctrl", "b"}, {}, shortcut_needs_person},
      {Names{"ctrl", "c", "v"}, {}, shortcut_needs_person},
      {Names{"a"}, {}, key_not_allowed},
      {Names{"f5"}, {}, key_not_allowed},
      {Names{"tab", "tab"}, {}, keys_repeated},
      {Names{"enter", "return"}, {}, keys_repeated},
      {Names{}, {}, keys_invalid},
      {std::nullopt, {}, keys_invalid},
      {Names{"up", "down", "left", "right"}, {}, keys_invalid},
  };
  for (const Case& c : cases) {
    const auto codes = allowed_key(c.names);
    if (c.failure.empty()) {
      ASSERT_TRUE(codes) << codes.error().text;
      EXPECT_EQ(*codes, c.codes);
    } else {
      ASSERT_FALSE(codes);
      EXPECT_EQ(codes.error().text, c.failure);
    }
  }
}

TEST(MapToScreen, APicturePointScalesIntoTheObservedWindowAndClampsItsOffsets) {
  ObservedSnapshot snapshot;
  snapshot.window.rect = {100, 50, 2'660, 1'490};
  snapshot.width = 1'280;
  snapshot.height = 720;
  EXPECT_EQ(map_to_screen(snapshot, 640, 360), (platform::ScreenPoint{1'380, 770}));
  EXPECT_EQ(map_to_screen(snapshot, 1'279.5, 0), (platform::ScreenPoint{2'659, 50}));
  EXPECT_EQ(map_to_screen(snapshot, NAN, NAN), (platform::ScreenPoint{100, 50}));
  EXPECT_EQ(map_to_screen(snapshot, 1e300, -1e300),
            (platform::ScreenPoint{std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min() + 50}));
  EXPECT_EQ(centre_of({120, 70, 221, 101}), (platform::ScreenPoint{170, 85}));
}

TEST(NormalizeCoordinate, APixelBecomesTheCentreOfItsPlaceOnTheAbsoluteScale) {
  struct Case {
    std::int64_t value;
    std::int32_t origin, extent;
    std::int32_t absolute;
    std::string failure;
  };
  const std::vector<Case> cases{
      {0, 0, 1'920, 17, ""},
      {1'919, 0, 1'920, 65'518, ""},
      {1'920, 0, 1'920, 0, outside_screen},
      {-1'921, -1'920, 3'840, 0, outside_screen},
      {-1'920, -1'920, 3'840, 8, ""},
      {0, 0, 1, 32'768, ""},
      {70'000, 0, 100'000, 0, screen_unavailable},
  };
  for (const Case& c : cases) {
    const auto absolute = normalize_coordinate(c.value, c.origin, c.extent);
    if (c.failure.empty()) {
      ASSERT_TRUE(absolute) << c.value;
      EXPECT_EQ(*absolute, c.absolute) << c.value;
      // The reverse the desktop applies gives the pixel back.
      EXPECT_EQ(std::int64_t{c.extent} * *absolute / 65'536, c.value - c.origin);
    } else {
      ASSERT_FALSE(absolute) << c.value;
      EXPECT_EQ(absolute.error().text, c.failure) << c.value;
    }
  }
}

TEST(SendInputs, ACallAcceptedInPartReleasesWhatItPressedAndFails) {
  platform::fake::FakeComputerDesktop desktop;
  ExecutionPhase phase = ExecutionPhase::preflight;
  const std::vector<InjectedInput> events{
      key_event(0x11, 0, 0), key_event(0, 0x61, platform::key_unicode),
      mouse_event(platform::mouse_left_down), key_event(0x43, 0, 0)};
  ASSERT_TRUE(send_inputs(desktop, std::span(events).first(1), phase));
  EXPECT_EQ(phase, ExecutionPhase::dispatch);

  desktop.accept_only({3});
  EXPECT_EQ(failure(send_inputs(desktop, events, phase)), input_incomplete);
  const auto calls = desktop.sent_inputs();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], events);
  const std::vector<InjectedInput> releases{
      key_event(0x11, 0, platform::key_up),
      key_event(0, 0x61, platform::key_unicode | platform::key_up),
      mouse_event(platform::mouse_left_up)};
  EXPECT_EQ(calls[2], releases);
  for (const auto& event : calls[2]) EXPECT_EQ(event.mark, injection_mark);

  // Nothing accepted, nothing to release.
  desktop.accept_only({0});
  EXPECT_EQ(failure(send_inputs(desktop, events, phase)), input_incomplete);
  EXPECT_EQ(desktop.sent_inputs().size(), 4u);
}

}  // namespace
}  // namespace corvane::computer::native
