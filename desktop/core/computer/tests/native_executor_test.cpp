// Requests of the relay run end to end over the scriptable desktop: an
// observation, then actions held against it, through `execute_request`
// and the desktop executor.
#include "corvane/computer/native_executor.hpp"

#include <gtest/gtest.h>

#include "corvane/computer/lifecycle.hpp"
#include "lifecycle_fixture.hpp"

namespace corvane::computer {
namespace {

using nlohmann::json;
using platform::ElementFacts;
using platform::PointElement;
using platform::PointElementWalk;

constexpr const char* executor_app = "c:\\apps\\editor.exe";
constexpr platform::NativeWindow executor_window = 1;
constexpr std::uint32_t executor_pid = 100;

ElementFacts control(RuntimeId id, platform::ScreenRect rect, bool password = false) {
  return {.runtime_id = std::move(id),
          .password = password,
          .offscreen = false,
          .rect = rect,
          .name = "Press me",
          .control_type = 50000,
          .enabled = true};
}

struct Executor : Lifecycle {
  Executor() {
    attach();
    connect({executor_app});
    start_connection();
    auto& desktop = fakes.computer;
    desktop.add_window(
        {executor_window, platform::WindowFacts{.visible = true,
                                                .class_name = "App",
                                                .pid = executor_pid,
                                                .rect = platform::ScreenRect{10, 10, 410, 310}}});
    desktop.set_process(executor_pid, {platform::ProcessAccess::ordinary, "C:\\Apps\\Editor.exe"});
    desktop.set_element_tree(executor_window,
                             platform::ElementList{control({7, 1}, {20, 20, 120, 50}),
                                                   control({7, 3}, {20, 60, 120, 90})});
    // The button's centre and a point inside what the tree does not list as usable.
    for (const auto& [point, walk] :
         {std::pair{platform::ScreenPoint{70, 35},
                    PointElement{executor_pid, false, true, RuntimeId{7, 1}}},
          std::pair{platform::ScreenPoint{70, 75},
                    PointElement{executor_pid, true, true, RuntimeId{7, 3}}}}) {
      desktop.place_at(point, executor_window);
      desktop.set_element_at(point, PointElementWalk{walk});
    }
  }
  Result<json> run(json frame, std::string request_id) {
    RequestContext context{.frame = frame,
                           .request_id = std::move(request_id),
                           .state = state,
                           .journal = *journal,
                           .desktop = fakes.computer,
                           .native = executor};
    context.task_id = "T";
    context.session_id = "S";
    context.args = frame["args"];
    return execute_request(context);
  }
  Result<json> observe() {
    return run({{"operation", "observe"}, {"args", {{"appId", executor_app}}}},
               "observe-" + next());
  }
  Result<json> execute(json action, bool skip) {
    action["appId"] = executor_app;
    const json grant{{"id", "g" + next()}, {"taskId", "T"}, {"expiresAt", now_unix_ms() + 30'000}};
    return run({{"operation", "execute"},
                {"args", {{"action", action}, {"grant", grant}, {"skipPostVerification", skip}}}},
               "execute-" + next());
  }
  std::string next() { return std::to_string(++counter); }

  int counter = 0;
  GuardClock clock = [] {
    GuardClock quick;
    quick.pause = [](std::chrono::milliseconds) {};
    return quick;
  }();
  DesktopExecutor executor{fakes.computer, nullptr, clock};
};

TEST_F(Executor, AnObservedButtonIsClickedAndTheNewObservationServesTheNextAction) {
  const auto observed = observe();
  ASSERT_TRUE(observed) << observed.error().text;
  const json click{
      {"type", "click"}, {"snapshotId", (*observed)["snapshotId"]}, {"elementId", "7.1"}};
  const auto clicked = execute(click, false);
  ASSERT_TRUE(clicked) << clicked.error().text;
  const auto& again = (*clicked)["observation"];
  ASSERT_TRUE(again.is_object());
  EXPECT_NE(again["snapshotId"], (*observed)["snapshotId"]);
  EXPECT_EQ(fakes.computer.sent_inputs().size(), 2u);

  json next = click;
  next["snapshotId"] = again["snapshotId"];
  EXPECT_TRUE(execute(next, true));
  const auto spent = execute(next, true);
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error().text, "请先观察所选应用");
}

TEST_F(Executor, AClickAimedAtAPasswordEntrySendsNothing) {
  const auto observed = observe();
  ASSERT_TRUE(observed) << observed.error().text;
  // The password entry is never listed, so the click names its place.
  const json click{
      {"type", "click"}, {"snapshotId", (*observed)["snapshotId"]}, {"x", 60}, {"y", 65}};
  const auto clicked = execute(click, true);
  ASSERT_FALSE(clicked);
  EXPECT_EQ(clicked.error().text, "目标不是允许操作的普通控件");
  EXPECT_TRUE(fakes.computer.sent_inputs().empty());
  EXPECT_FALSE(executor.cache().snapshot);
}

}  // namespace
}  // namespace corvane::computer
