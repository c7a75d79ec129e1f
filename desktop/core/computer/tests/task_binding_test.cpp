#include <gtest/gtest.h>

#include <functional>

#include "corvane/computer/lifecycle.hpp"
#include "lifecycle_fixture.hpp"

namespace corvane::computer {
namespace {

using nlohmann::json;

TEST(RequiredTextArg, TakesOneToFourThousandNinetySixBytesOfText) {
  const std::string longest(4096, 'x');
  EXPECT_EQ(required_text_arg({{"url", longest}}, "url"), longest);
  EXPECT_EQ(required_text_arg({{"url", "wss://relay"}, {"other", 1}}, "url"), "wss://relay");
  const json refused[] = {
      json::object(),
      {{"url", 5}},
      {{"url", ""}},
      {{"url", std::string(4097, 'x')}},
      {{"url", nullptr}},
      {{"URL", "wss://relay"}},
      json::array({"url", "wss://relay"}),
      json("url"),
  };
  for (const auto& payload : refused) {
    const auto text = required_text_arg(payload, "url");
    ASSERT_FALSE(text.has_value()) << payload;
    EXPECT_EQ(text.error().text, "缺少有效的 url");
  }
}

TEST(UnixMilliseconds, DropsFractionsAndGivesZeroBefore1970) {
  const struct {
    timespec time;
    std::uint64_t ms;
  } cases[] = {
      {{0, 900'000}, 0},
      {{1, 500'000'000}, 1500},
      {{1'700'000'000, 999'999'999}, 1'700'000'000'999},
      {{-1, 999'999'999}, 0},
      {{-86'400, 0}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(unix_ms_at(c.time), c.ms) << c.time.tv_sec;
  EXPECT_GT(now_unix_ms(), 1'700'000'000'000u);
}

TEST(RequestIds, EachIdIsAdmittedOnceAndNoMoreThan4096OfThem) {
  auto tables = session_tables_default();
  EXPECT_TRUE(tables.seen_requests.empty() && tables.cached_responses.empty() &&
              tables.response_order.empty() && tables.used_grants.empty() &&
              tables.stopped_tasks.empty());
  EXPECT_TRUE(record_request_id(tables, "r0"));
  EXPECT_FALSE(record_request_id(tables, "r0"));
  for (int i = 1; i < 4096; ++i) ASSERT_TRUE(record_request_id(tables, "r" + std::to_string(i)));
  EXPECT_FALSE(record_request_id(tables, "r4096"));
  EXPECT_FALSE(record_request_id(tables, "r17"));
  EXPECT_EQ(tables.seen_requests.size(), 4096u);
}

struct Binding : Lifecycle {
  Binding() {
    attach();
    connect();
  }
};

TEST(CheckTaskBound, ATaskIsBoundUntilTheFirstReasonNotToBe) {
  const struct {
    const char* what;
    std::function<void(ComputerState&)> change;
    std::uint64_t control;  // the generations the request began under
    std::uint64_t connection;
    std::optional<std::string> refusal;
  } cases[] = {
      {"bound", [](ComputerState&) {}, 0, 0, std::nullopt},
      {"broken core lock", [](ComputerState& s) { s.core.poison(); }, 0, 0,
       control_state_unavailable},
      {"taken over, generation changed too",
       [](ComputerState& s) {
         s.taken_over = true;
         s.control_generation = 1;
       },
       0, 0, taken_over_text},
      {"control stopped since", [](ComputerState& s) { s.control_generation = 1; }, 0, 0,
       binding_changed},
      {"connection changed since", [](ComputerState&) {}, 0, 1, binding_changed},
      {"not connected, generation changed too",
       [](ComputerState& s) {
         (void)s.core.with([](ControlRecord& r) { r.connected = false; });
         s.connection_generation = 3;
       },
       0, 0, binding_changed},
      {"not connected",
       [](ComputerState& s) { (void)s.core.with([](ControlRecord& r) { r.connected = false; }); },
       0, 0, task_stopped},
      {"not enabled",
       [](ComputerState& s) { (void)s.core.with([](ControlRecord& r) { r.enabled = false; }); }, 0,
       0, task_stopped},
      {"task stopped",
       [](ComputerState& s) {
         (void)s.core.with([](ControlRecord& r) { r.tables.stopped_tasks.insert("T"); });
       },
       0, 0, task_stopped},
      {"another task stopped",
       [](ComputerState& s) {
         (void)s.core.with([](ControlRecord& r) { r.tables.stopped_tasks.insert("U"); });
       },
       0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    ComputerState fresh;
    (void)fresh.core.with([](ControlRecord& r) { r.enabled = r.connected = true; });
    c.change(fresh);
    const auto bound = check_task_bound(fresh, "T", c.control, c.connection);
    if (c.refusal) {
      ASSERT_FALSE(bound.has_value()) << c.what;
      EXPECT_EQ(bound.error().text, *c.refusal) << c.what;
    } else {
      EXPECT_TRUE(bound.has_value()) << c.what << ": " << bound.error().text;
    }
  }
}

TEST_F(Binding, OnlyAnAllowedIdByteForByteIsAllowedAndOnlyWhileConnected) {
  const std::string app = "C:\\Apps\\Editor.exe";
  EXPECT_TRUE(app_is_allowed(state, app));
  EXPECT_FALSE(app_is_allowed(state, "c:\\apps\\editor.exe"));
  EXPECT_FALSE(app_is_allowed(state, "C:\\Apps\\Editor.exe "));
  (void)state.core.with([](ControlRecord& r) { r.connected = false; });
  EXPECT_FALSE(app_is_allowed(state, app));
  (void)state.core.with([](ControlRecord& r) {
    r.connected = true;
    r.enabled = false;
  });
  EXPECT_FALSE(app_is_allowed(state, app));
  (void)state.core.with([](ControlRecord& r) { r.enabled = true; });
  state.core.poison();
  EXPECT_FALSE(app_is_allowed(state, app));
}

TEST_F(Binding, AStopForAnEarlierConnectionIsIgnored) {
  (void)state.core.with([](ControlRecord& r) { r.current_task_id = "T"; });
  state.connection_generation = 2;
  stop_if_current(state, 1, "Windows 桌面权限不可用");
  EXPECT_EQ(state.control_generation.load(), 0u);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(record().current_task_id, std::optional<std::string>("T"));

  stop_if_current(state, 2, "Windows 桌面权限不可用");
  EXPECT_EQ(state.control_generation.load(), 1u);
  EXPECT_TRUE(record().tables.stopped_tasks.contains("T"));
  const auto emitted = events();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0]["error"], "Windows 桌面权限不可用");
}

TEST_F(Binding, DispatchingFollowsOnlyTheCurrentConnection) {
  state.connection_generation = 4;
  for (const bool before : {false, true}) {
    state.dispatching = before;
    EXPECT_FALSE(set_dispatching(state, 3, !before));
    EXPECT_EQ(state.dispatching.load(), before);
  }
  EXPECT_TRUE(set_dispatching(state, 4, true));
  EXPECT_TRUE(state.dispatching.load());
  EXPECT_TRUE(set_dispatching(state, 4, false));
  EXPECT_FALSE(state.dispatching.load());
}

}  // namespace
}  // namespace corvane::computer
