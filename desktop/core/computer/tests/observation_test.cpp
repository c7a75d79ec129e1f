// Observing an allowed application's window on the scriptable desktop:
// which window, what the assistant receives, what the cache keeps, and
// every way it fails without losing the earlier snapshot.
#include "corvane/computer/observation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <stdexcept>

#include "corvane/computer/capture.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/testing/png_reader.hpp"
#include "observation_fixture.hpp"

namespace corvane::computer {
namespace {

using platform::CaptureFailure;
using platform::ScreenRect;
using platform::WindowCapture;

using Observe = ObservationFixture;

// A drawn picture whose pixel (x, y) is blue x, green y, red 200.
WindowCapture pattern(std::uint32_t width, std::uint32_t height) {
  WindowCapture capture{.rows_read = height, .rendered = true};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      capture.pixels.insert(capture.pixels.end(), {std::uint8_t(x), std::uint8_t(y), 200, 0});
  return capture;
}

TEST_F(Observe, TheAssistantReceivesThePictureTheControlsAndTheFocusInByteOrder) {
  desktop.set_picture(editor, pattern(800, 600));
  desktop.set_focused(editor, platform::FocusedElement{editor_pid, false, RuntimeId{7, 2}});
  const auto before = now_unix_ms();
  const auto observation = observe();
  ASSERT_TRUE(observation) << observation.error().text;
  const auto json = observation_json(*observation);

  std::vector<std::string> members;
  for (const auto& [name, value] : json.items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{
                         "appId", "capturedAt", "elements", "focusedElementId", "height",
                         "screenshot", "snapshotId", "width", "windowContext", "windowId"}));
  EXPECT_EQ(json["appId"], editor_app);
  EXPECT_EQ(json["windowId"], "256");
  EXPECT_EQ(json["windowContext"].dump(),
            R"({"frontmost":true,"height":600,"pid":100,"width":800,"x":100,"y":50})");
  EXPECT_GE(json["capturedAt"].get<std::uint64_t>(), before);
  EXPECT_LE(json["capturedAt"].get<std::uint64_t>(), now_unix_ms());
  EXPECT_EQ(json["width"], 800);
  EXPECT_EQ(json["height"], 600);
  EXPECT_TRUE(
      std::regex_match(json["snapshotId"].get<std::string>(), std::regex("snap-[0-9a-f]{32}")));
  // The button and the entry with its text; never the password entry.
  EXPECT_EQ(json["elements"].dump(),
            R"([{"bounds":{"height":30.0,"width":100.0,"x":20.0,"y":20.0},"enabled":true,)"
            R"("id":"7.1","label":"Press me","role":"uia:50000"},)"
            R"({"bounds":{"height":30.0,"width":400.0,"x":20.0,"y":60.0},"enabled":true,)"
            R"("id":"7.2","label":"","role":"uia:50004","value":"hello"}])");
  EXPECT_EQ(json["focusedElementId"], "7.2");

  const auto picture = testing::read_png_data_url(json["screenshot"].get<std::string>());
  ASSERT_TRUE(picture) << picture.error().text;
  EXPECT_EQ(picture->width, 800u);
  EXPECT_EQ(picture->height, 600u);
  EXPECT_EQ(picture->colour_type, 2);
  // Pixel (5, 3) in red, green, blue.
  const auto* pixel = picture->pixels.data() + (3 * 800 + 5) * 3;
  EXPECT_EQ((std::vector<std::uint8_t>(pixel, pixel + 3)), (std::vector<std::uint8_t>{200, 3, 5}));

  ASSERT_TRUE(cache.snapshot);
  const auto& snapshot = *cache.snapshot;
  EXPECT_EQ(snapshot.task_id, "task-1");
  EXPECT_EQ(snapshot.session_id, "session-1");
  EXPECT_EQ(snapshot.app_id, editor_app);
  EXPECT_EQ(snapshot.snapshot_id, observation->snapshot_id);
  EXPECT_EQ(snapshot.window,
            (WindowEntry{editor_app, editor_path, editor, editor_rect, editor_pid}));
  EXPECT_EQ(snapshot.width, 800u);
  EXPECT_EQ(snapshot.height, 600u);
  EXPECT_EQ(snapshot.elements, observation->elements);
  EXPECT_EQ(snapshot.elements[1].rect, (ScreenRect{120, 110, 520, 140}));
  EXPECT_EQ(snapshot.focused_runtime_id, (RuntimeId{7, 2}));
  EXPECT_EQ(snapshot.captured_at, observation->captured_at);
}

TEST_F(Observe, AFocusOutsideTheWindowsProcessOrOnAPasswordIsNoFocusedElement) {
  const struct {
    platform::FocusedElement focused;
    std::optional<RuntimeId> kept;
  } cases[] = {
      {{editor_pid, true, RuntimeId{7, 3}}, std::nullopt},
      {{editor_pid + 1, false, RuntimeId{7, 2}}, std::nullopt},
      // Focus on an element that is not listed: kept for the guards, named by none.
      {{editor_pid, false, RuntimeId{7, 9}}, RuntimeId{7, 9}},
  };
  for (const auto& c : cases) {
    desktop.set_focused(editor, c.focused);
    const auto observation = observe();
    ASSERT_TRUE(observation) << observation.error().text;
    EXPECT_EQ(observation_json(*observation)["focusedElementId"], nullptr);
    EXPECT_EQ(cache.snapshot->focused_runtime_id, c.kept);
  }
}

TEST_F(Observe, TheApplicationsFrontWindowIsObservedElseItsFirstIsBroughtToTheFront) {
  constexpr platform::NativeWindow second = 0x200, other = 0x300;
  add_window(second, 101, editor_path, {50, 50, 450, 350});
  add_window(other, 300, "C:\\Apps\\Viewer.exe", {0, 0, 400, 300});
  desktop.set_element_tree(second, platform::ElementList{});

  desktop.set_foreground(second);
  ASSERT_EQ(observe().value().window_id, second);
  EXPECT_EQ(observe().value().width, 400u);

  desktop.set_foreground(other);
  ASSERT_EQ(observe().value().window_id, editor);
  EXPECT_EQ(desktop.foreground_requests(),
            (std::vector<platform::NativeWindow>{second, second, editor}));
  EXPECT_EQ(desktop.foreground_window(), editor);
}

TEST_F(Observe, AnApplicationWithoutAWindowOrOneThatStaysBehindIsNotObserved) {
  observe_once();
  constexpr platform::NativeWindow other = 0x300;
  add_window(other, 300, "C:\\Apps\\Viewer.exe", {0, 0, 400, 300});
  desktop.set_foreground(other);
  desktop.hold_foreground(true);
  EXPECT_EQ(observe().error().text, app_not_in_front);
  expect_earlier_snapshot_kept();

  auto gone = request();
  gone.app_id = "c:\\apps\\closed.exe";
  EXPECT_EQ(native::observe_window(cache, desktop, state, gone).error().text, app_window_gone);
  // The id is compared byte for byte.
  gone.app_id = editor_path;
  EXPECT_EQ(native::observe_window(cache, desktop, state, gone).error().text, app_window_gone);
  desktop.set_input_desktop("Winlogon");
  EXPECT_EQ(observe().error().text, desktop_unavailable);
  expect_earlier_snapshot_kept();
}

TEST_F(Observe, OnlyWindowsOfAtMost8192ASideAnd32MillionPixelsAreCaptured) {
  observe_once();
  const struct {
    std::int32_t width, height;
    bool captured;
  } cases[] = {
      {8193, 100, false},
      {6000, 6000, false},
      {8192, 3907, false},
      {8192, 3906, true},
  };
  for (const auto& c : cases) {
    desktop.change_window(editor, facts(editor_pid, {0, 0, c.width, c.height}));
    const auto observation = observe();
    if (c.captured) {
      ASSERT_TRUE(observation) << observation.error().text;
      EXPECT_EQ(observation->width, 1280u);
      EXPECT_EQ(observation->height, 610u);
    } else {
      ASSERT_FALSE(observation) << c.width << "x" << c.height;
      EXPECT_EQ(observation.error().text, window_too_large);
      expect_earlier_snapshot_kept();
    }
  }
}

TEST_F(Observe, APictureThatCannotBeHadOrShowsNothingIsNeverSent) {
  observe_once();
  const auto drawn = pattern(800, 600);
  const auto with = [&](std::function<void(WindowCapture&)> change) {
    auto capture = drawn;
    change(capture);
    return std::expected<WindowCapture, CaptureFailure>(std::move(capture));
  };
  const struct {
    const char* what;
    std::expected<WindowCapture, CaptureFailure> picture;
    const char* refusal;
  } cases[] = {
      {"cannot be prepared", std::unexpected(CaptureFailure::cannot_prepare), capture_unprepared},
      {"cannot be read", std::unexpected(CaptureFailure::cannot_read), capture_unreadable},
      {"black, with a fourth byte", with([](WindowCapture& c) {
         for (std::size_t i = 0; i < c.pixels.size(); ++i) c.pixels[i] = i % 4 == 3 ? 0xFF : 0;
       }),
       no_usable_picture},
      {"a row short", with([](WindowCapture& c) { c.rows_read = 599; }), no_usable_picture},
      {"not rendered", with([](WindowCapture& c) { c.rendered = false; }), no_usable_picture},
      {"a buffer of another size", with([](WindowCapture& c) { c.pixels.resize(800 * 599 * 4); }),
       capture_unreadable},
  };
  for (const auto& c : cases) {
    desktop.set_picture(editor, c.picture);
    const auto observation = observe();
    ASSERT_FALSE(observation) << c.what;
    EXPECT_EQ(observation.error().text, c.refusal) << c.what;
    expect_earlier_snapshot_kept();
  }
}

TEST_F(Observe, AnUnreadableTreeFailsTheObservationAndAnUnreadableElementOnlyDropsItself) {
  observe_once();
  desktop.set_element_tree(editor, std::unexpected(platform::ElementTreeFailure::root_unreadable));
  EXPECT_EQ(observe().error().text, window_root_unreadable);
  desktop.set_element_tree(editor,
                           std::unexpected(platform::ElementTreeFailure::descendants_unlisted));
  EXPECT_EQ(observe().error().text, elements_unlisted);
  expect_earlier_snapshot_kept();

  auto unnamed = button();
  unnamed.name.reset();
  desktop.set_element_tree(editor, platform::ElementList{std::nullopt, unnamed, entry()});
  const auto observation = observe();
  ASSERT_TRUE(observation) << observation.error().text;
  ASSERT_EQ(observation->elements.size(), 2u);
  EXPECT_EQ(observation->elements[0].label, "");
  EXPECT_EQ(observation->elements[1].value, "hello");
}

TEST_F(Observe, AStopWhileTheWindowIsWorkedOnEndsTheObservationAtTheNextCheck) {
  const struct {
    const char* what;
    std::function<void(ComputerState&)> stop;
    const char* text;
  } stops[] = {
      {"the task stopped",
       [](ComputerState& s) {
         (void)s.core.with([](ControlRecord& r) { r.tables.stopped_tasks.insert("task-1"); });
       },
       task_stopped},
      {"the person took over",
       [](ComputerState& s) {
         s.control_generation.fetch_add(1);
         s.taken_over.store(true);
       },
       taken_over_text},
      {"disconnected",
       [](ComputerState& s) { disable(s, std::nullopt, DisableMode::disconnect, control_stopped); },
       binding_changed},
  };
  // Where the stop happens, and the steps that must not run after it.
  const struct {
    const char* during;
    std::vector<const char*> never;
  } moments[] = {
      {"make_foreground", {"capture_window", "element_tree", "focused_element"}},
      {"capture_window", {"element_tree", "focused_element"}},
      {"element_tree", {"focused_element"}},
  };
  for (const auto& stop : stops)
    for (const auto& moment : moments) {
      ObservationScene fresh;
      fresh.observe_once();
      std::vector<std::string> ran;
      for (const char* step :
           {"make_foreground", "capture_window", "element_tree", "focused_element"})
        fresh.desktop.during(step, [&, step = std::string(step)] {
          ran.push_back(step);
          if (step == moment.during) stop.stop(fresh.state);
        });
      const auto observation = fresh.observe();
      ASSERT_FALSE(observation) << stop.what << " during " << moment.during;
      EXPECT_EQ(observation.error().text, stop.text) << stop.what << " during " << moment.during;
      for (const char* step : moment.never)
        EXPECT_EQ(std::ranges::count(ran, step), 0) << step << " ran after " << moment.during;
      fresh.expect_earlier_snapshot_kept();
    }
}

// The focus is read on a thread of the observation's own: what that read
// throws ends the observation once its other steps have ended, and the
// earlier snapshot stays.
TEST_F(Observe, AFocusReadThatThrowsEndsTheObservationWithWhatItThrew) {
  ObservationScene fresh;
  fresh.observe_once();
  fresh.desktop.during("focused_element", [] { throw std::runtime_error("focus unreadable"); });
  EXPECT_THROW((void)fresh.observe(), std::runtime_error);
  fresh.expect_earlier_snapshot_kept();
}

TEST_F(Observe, AStoppedTaskIsNotEvenLookedFor) {
  const auto begun = request();
  disable(state, std::nullopt, DisableMode::disable, control_stopped);
  EXPECT_EQ(native::observe_window(cache, desktop, state, begun).error().text, binding_changed);
  EXPECT_EQ(observe().error().text, task_stopped);
  EXPECT_TRUE(desktop.foreground_requests().empty());
  EXPECT_FALSE(cache.snapshot);
}

TEST_F(Observe, TheWindowIsCheckedOnceMoreAfterItsControlsWereRead) {
  const WindowEntry observed{editor_app, editor_path, editor, editor_rect, editor_pid};
  desktop.set_foreground(editor);
  EXPECT_EQ(native::verify_target_window(desktop, observed),
            (WindowContext{editor_pid, 100, 50, 800, 600}));
  const struct {
    const char* what;
    std::function<void(platform::fake::FakeComputerDesktop&)> change;
    const char* refusal;
  } cases[] = {
      {"desktop locked", [](auto& d) { d.set_input_desktop("Winlogon"); }, desktop_locked},
      {"program elevated", [](auto& d) { d.set_elevated(true); }, desktop_locked},
      {"window hidden",
       [](auto& d) {
         auto hidden = facts(editor_pid, editor_rect);
         hidden.visible = false;
         d.change_window(editor, hidden);
       },
       window_changed},
      {"window too small now",
       [](auto& d) {
         d.change_window(editor, facts(editor_pid, {100, 50, 119, 650}));
       },
       window_changed},
      {"moved",
       [](auto& d) {
         d.change_window(editor, facts(editor_pid, {101, 50, 901, 650}));
       },
       foreground_changed},
      {"resized",
       [](auto& d) {
         d.change_window(editor, facts(editor_pid, {100, 50, 900, 651}));
       },
       foreground_changed},
      {"another process behind the handle",
       [](auto& d) {
         d.change_window(editor, facts(555, editor_rect));
         d.set_process(555, {platform::ProcessAccess::ordinary, editor_path});
       },
       foreground_changed},
      {"another program in the process",
       [](auto& d) {
         d.set_process(editor_pid, {platform::ProcessAccess::ordinary, "C:\\Apps\\Other.exe"});
       },
       foreground_changed},
      {"another window in front", [](auto& d) { d.set_foreground(0x999); }, foreground_changed},
  };
  for (const auto& c : cases) {
    ObservationScene fresh;
    fresh.desktop.set_foreground(editor);
    c.change(fresh.desktop);
    const auto verified = native::verify_target_window(fresh.desktop, observed);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error().text, c.refusal) << c.what;
  }

  // A window that moves while its controls are read fails the observation.
  observe_once();
  desktop.during("element_tree", [&] {
    desktop.change_window(editor, facts(editor_pid, {110, 50, 910, 650}));
  });
  EXPECT_EQ(observe().error().text, foreground_changed);
  expect_earlier_snapshot_kept();
}

}  // namespace
}  // namespace corvane::computer

namespace corvane::computer {
namespace {

// A window whose picture does not compress: noise of a fixed seed.
platform::WindowCapture noise(std::uint32_t width, std::uint32_t height) {
  platform::WindowCapture capture{.rows_read = height, .rendered = true};
  capture.pixels.resize(std::size_t{width} * height * 4);
  std::uint32_t seed = 12345;
  for (auto& byte : capture.pixels) {
    seed = seed * 1'103'515'245u + 12'345u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return capture;
}

TEST_F(Observe, AnObservationTooLargeForOneFrameIsSentWithASmallerPictureThatFits) {
  const ScreenRect wide{0, 0, 1280, 900};
  desktop.change_window(editor, facts(editor_pid, wide));
  const auto source = noise(1280, 900);
  desktop.set_picture(editor, source);
  const auto observation = observe();
  ASSERT_TRUE(observation) << observation.error().text;
  const auto json = observation_json(*observation);
  EXPECT_LE(response_frame_bytes(json), max_frame_bytes);
  const std::uint32_t width = observation->width, height = observation->height;
  EXPECT_LT(width, 1280u);
  // The same aspect: both sides from one factor.
  EXPECT_NEAR(height, width * 900.0 / 1280.0, 1.0);
  EXPECT_EQ(cache.snapshot->width, width);
  EXPECT_EQ(cache.snapshot->height, height);
  // The controls are placed in the picture that is sent.
  const auto& button = observation->elements.front();
  EXPECT_DOUBLE_EQ(button.bounds.x, 120.0 * width / 1280.0);
  EXPECT_DOUBLE_EQ(button.bounds.height, 30.0 * height / 900.0);

  const auto picture = testing::read_png_data_url(observation->screenshot).value();
  ASSERT_EQ(picture.width, width);
  ASSERT_EQ(picture.height, height);
  // Nearest-pixel samples of the capture.
  for (const auto& [x, y] : {std::pair{0u, 0u}, {width / 2, height / 3}, {width - 1, height - 1}}) {
    const auto* sent = picture.pixels.data() + (std::size_t{y} * width + x) * 3;
    const std::size_t column = x * 1280 / width, row = y * 900 / height;
    const auto* taken = source.pixels.data() + (row * 1280 + column) * 4;
    EXPECT_EQ((std::vector<std::uint8_t>(sent, sent + 3)),
              (std::vector<std::uint8_t>{taken[2], taken[1], taken[0]}))
        << x << "," << y;
  }
}

TEST_F(Observe, APictureThatFitsOnlyWhenCompressedHardIsSentWhole) {
  // Every row is the first, noise, plus its row number: without a row
  // filter nothing repeats, with one each row is a run of ones.
  const ScreenRect wide{0, 0, 1280, 900};
  desktop.change_window(editor, facts(editor_pid, wide));
  const auto first = noise(1280, 1);
  platform::WindowCapture capture{.rows_read = 900, .rendered = true};
  capture.pixels.resize(std::size_t{1280} * 900 * 4);
  for (std::size_t at = 0; at < capture.pixels.size(); ++at)
    capture.pixels[at] =
        static_cast<std::uint8_t>(first.pixels[at % first.pixels.size()] + at / (1280 * 4));
  desktop.set_picture(editor, capture);
  const auto observation = observe();
  ASSERT_TRUE(observation) << observation.error().text;
  EXPECT_LE(response_frame_bytes(observation_json(*observation)), max_frame_bytes);
  EXPECT_EQ(observation->width, 1280u);
  EXPECT_EQ(observation->height, 900u);
  const auto picture = testing::read_png_data_url(observation->screenshot).value();
  ASSERT_EQ(picture.pixels.size(), std::size_t{1280} * 900 * 3);
  for (std::size_t pixel = 0; pixel < std::size_t{1280} * 900; ++pixel) {
    const auto* sent = picture.pixels.data() + pixel * 3;
    const auto* taken = capture.pixels.data() + pixel * 4;
    ASSERT_EQ((std::vector<std::uint8_t>(sent, sent + 3)),
              (std::vector<std::uint8_t>{taken[2], taken[1], taken[0]}))
        << pixel;
  }
}

TEST_F(Observe, ControlsWhoseTextsAloneFillTheFrameFailTheObservation) {
  observe_once();
  std::string name, value;
  for (std::size_t i = 0; i < max_label_chars; ++i) name += "控";
  for (std::size_t i = 0; i < max_value_chars; ++i) value += "件";
  platform::ElementList tree;
  for (std::int32_t i = 0; i < 250; ++i) {
    auto facts = control({9, i}, {120, 70, 220, 100}, name, 50004);
    facts.value = value;
    tree.push_back(facts);
  }
  desktop.set_element_tree(editor, tree);
  EXPECT_EQ(observe().error().text, encoding_failed);
  expect_earlier_snapshot_kept();
}

}  // namespace
}  // namespace corvane::computer
