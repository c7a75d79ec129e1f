#include "corvane/printer3d/guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "print_fixture.hpp"

namespace corvane::printer3d {
namespace {

using fixture::PrintCommands;

std::string text_of(const Result<void>& outcome) {
  return outcome ? "ok" : outcome.error().text;
}

TEST(PrintPageGuard, OnlyTheMainWindowOnTheProgramsOwnOriginPasses) {
  const struct {
    std::string label;
    Result<std::string> url;
    const char* expected;
  } cases[] = {
      {"main", "corvane://localhost/index.html", "ok"},
      {"main", "corvane://localhost", "ok"},
      {"main", "corvane://localhost/printer/3d?job=1#paint", "ok"},
      {"main", corvane::fail("no address"), page_unknown},
      {"settings", corvane::fail("no address"), page_unknown},
      {"settings", "corvane://localhost/index.html", page_refused},
      {"Main", "corvane://localhost/index.html", page_refused},
      {"main", "https://example.com/index.html", page_refused},
      {"main", "https://localhost/index.html", page_refused},
      {"main", "corvane://localhost:8080/index.html", page_refused},
      {"main", "corvane://user@localhost/index.html", page_refused},
      {"main", "corvane://example.com/index.html", page_refused},
      // The http form of the own origin belongs to another platform's web view.
      {"main", "http://corvane.localhost/index.html", page_refused},
      {"main", "http://corvane.localhost:80/index.html", page_refused},
      {"main", "http://localhost/index.html", page_refused},
      {"main", "http://localhost:1430/index.html", page_refused},
      {"main", "not a url", page_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + (c.url ? *c.url : "(unreadable)"));
    EXPECT_EQ(text_of(require_app_main_page({c.label, c.url})), c.expected);
  }
}

TEST(PrintScopeRule, IdentifiersAreOneTo160AsciiLettersDigitsHyphensOrUnderscores) {
  const std::string longest(160, 'a');
  const struct {
    Scope scope;
    bool model;
    bool valid;
  } cases[] = {
      {{longest, longest, longest, 1}, true, true},
      {{"A-z_09", "D-2_x", "J_3-y", 18446744073709551615u}, true, true},
      {{longest + "a", "d2", "j3", 7}, true, false},
      {{"a1", longest + "a", "j3", 7}, true, false},
      {{"a1", "d2", longest + "a", 7}, true, false},
      {{"", "d2", "j3", 7}, true, false},
      {{"a1", "", "j3", 7}, true, false},
      {{"a1", "d 2", "j3", 7}, true, false},
      {{"a1", "d.2", "j3", 7}, true, false},
      {{"a1", "dé", "j3", 7}, true, false},
      {{"a1", "d2", "../j3", 7}, true, false},
      {{"a1", "d2", "j/3", 7}, true, false},
      {{"a1", "d2", "", 7}, true, false},
      {{"a1", "d2", "j3", 0}, true, false},
      // Without a model the job and version are not looked at.
      {{"a1", "d2", "", 0}, false, true},
      {{"a1", "d2", "j 3", 0}, false, true},
      {{"a1", "d.2", "", 0}, false, false},
      {{"", "d2", "", 0}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope.accountUuid + " " + c.scope.deviceId + " " + c.scope.jobId + " " +
                 std::to_string(c.scope.modelVersion) + (c.model ? " model" : ""));
    EXPECT_EQ(text_of(validate_scope(c.scope, c.model)), c.valid ? "ok" : scope_invalid);
  }
}

TEST(PrintBinding, TheScopeMustNameExactlyTheBoundAccountAndDevice) {
  const Caller main{"main", std::string("corvane://localhost/index.html")};
  const Scope scope{"acc-1", "Dev_2", "j3", 7};
  const struct {
    std::optional<AccountBinding> binding;
    const char* expected;
  } cases[] = {
      {std::nullopt, binding_changed},
      {AccountBinding{"acc-1", "Dev_2"}, "ok"},
      {AccountBinding{"acc-2", "Dev_2"}, binding_changed},
      {AccountBinding{"acc-1", "Dev_3"}, binding_changed},
      {AccountBinding{"ACC-1", "Dev_2"}, binding_changed},
      {AccountBinding{"acc-1", "dev_2"}, binding_changed},
      {AccountBinding{"acc-1", "Dev_2 "}, binding_changed},
  };
  for (const auto& c : cases) {
    PrinterState state;
    state.preparation.with([&](Preparation& p) { p.binding = c.binding; });
    EXPECT_EQ(text_of(require_bound_scope(state, main, scope, true)), c.expected);
  }

  // The page and the scope are judged before the binding, and nothing changes.
  PrinterState state;
  state.preparation.with([](Preparation& p) { p.binding = AccountBinding{"acc-1", "Dev_2"}; });
  EXPECT_EQ(text_of(require_bound_scope(state, {"other", main.url}, scope, true)), page_refused);
  EXPECT_EQ(text_of(require_bound_scope(state, main, {"acc-1", "Dev_2", "", 0}, true)),
            scope_invalid);
  EXPECT_EQ(text_of(require_bound_scope(state, main, {"acc-1", "Dev_2", "", 0}, false)), "ok");
  EXPECT_EQ(state.preparation.with([](Preparation& p) { return p.generation; }), 0u);

  state.preparation.poison();
  EXPECT_EQ(text_of(require_bound_scope(state, main, scope, true)), state_broken);
}

TEST(PrintBinding, ForgettingTheAccountRefusesAPageBoundBefore) {
  platform::ManagedStates states;
  auto state = std::make_shared<PrinterState>();
  ASSERT_TRUE(states.manage(state));
  const Caller main{"main", std::string("corvane://localhost/")};
  const Scope scope{"a1", "d2", "j3", 7};
  state->preparation.with([](Preparation& p) { p.binding = AccountBinding{"a1", "d2"}; });
  ASSERT_EQ(text_of(require_bound_scope(*state, main, scope, true)), "ok");

  forget_account_binding(states);
  EXPECT_EQ(text_of(require_bound_scope(*state, main, scope, true)), binding_changed);
  EXPECT_EQ(state->preparation.with([](Preparation& p) { return p.generation; }), 1u);

  state->preparation.poison();
  forget_account_binding(states);  // a broken lock is left alone
}

TEST(PrintJobs, TheKeyJoinsAccountDeviceJobAndVersion) {
  EXPECT_EQ(job_key({"a1", "d2", "j3", 7}), "a1:d2:j3:7");
  EXPECT_EQ(job_key({"a1", "d2", "j3", 18446744073709551615u}), "a1:d2:j3:18446744073709551615");
}

TEST(PrintJobs, OneJobRunsAtATimeWhateverItsKey) {
  auto state = std::make_shared<PrinterState>();
  auto first = begin_local_job(state, "a1:d2:j3:7");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->key(), "a1:d2:j3:7");
  for (const char* key : {"a1:d2:j3:7", "a1:d2:j3:8", "configuration"}) {
    SCOPED_TRACE(key);
    const auto second = begin_local_job(state, key);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().text, job_busy);
  }
  EXPECT_EQ(state->jobs.with([](std::set<std::string>& jobs) { return jobs; }),
            std::set<std::string>{"a1:d2:j3:7"});
}

// A job's work that ends in failure, as a body returning early would.
Result<void> failing_work(LocalJobGuard guard) {
  if (!guard.key().empty()) return corvane::fail("下载失败");
  return {};
}

TEST(PrintJobs, TheKeyIsReleasedWhenItsGuardEndsHoweverTheWorkEnded) {
  auto state = std::make_shared<PrinterState>();
  const auto jobs = [&] { return state->jobs.with([](std::set<std::string>& j) { return j; }); };
  {
    auto guard = begin_local_job(state, std::string(configuration_job));
    ASSERT_TRUE(guard.has_value());
    LocalJobGuard moved = std::move(*guard);
    EXPECT_EQ(jobs(), std::set<std::string>{"configuration"});
  }
  EXPECT_EQ(jobs(), std::set<std::string>{});

  auto guard = begin_local_job(state, "a1:d2:j3:7");
  ASSERT_TRUE(guard.has_value());
  EXPECT_FALSE(failing_work(std::move(*guard)).has_value());
  EXPECT_EQ(jobs(), std::set<std::string>{});
  EXPECT_TRUE(begin_local_job(state, "a1:d2:j3:8").has_value());
}

TEST(PrintJobs, ABrokenJobLockRefusesNewJobsAndLetsGuardsEnd) {
  auto state = std::make_shared<PrinterState>();
  auto guard = begin_local_job(state, "a1:d2:j3:7");
  ASSERT_TRUE(guard.has_value());
  state->jobs.poison();
  const auto refused = begin_local_job(state, "a1:d2:j3:8");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, state_broken);
}

TEST_F(PrintCommands, RightAfterStartUpNothingIsBound) {
  EXPECT_EQ(status(), binding_changed);
  EXPECT_FALSE(std::filesystem::exists(data()));
}

TEST_F(PrintCommands, ACommandChecksItsCallerOnTheWindowItCameFrom) {
  bind("a1", "d2");
  const std::string args =
      R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d2","jobId":"j3","modelVersion":7}}})";
  EXPECT_EQ(outcome("printer_status", args, {"settings", "corvane://localhost/index.html"}),
            page_refused);
  EXPECT_EQ(outcome("printer_status", args, {"main", "http://corvane.localhost/index.html"}),
            page_refused);
  harness.fakes.windows.fake("main")->failures.set("current_url", "gone");
  EXPECT_EQ(outcome("printer_status", args), page_unknown);
  EXPECT_FALSE(std::filesystem::exists(data()));
}

TEST_F(PrintCommands, AStatusCallNeedsTheModelsJobAndVersion) {
  bind("a1", "d2");
  EXPECT_EQ(
      outcome("printer_status", R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d2"}}})"),
      scope_invalid);
  EXPECT_EQ(status("j3", 0), scope_invalid);
  EXPECT_EQ(outcome("printer_status",
                    R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d.2","jobId":"j3",)"
                    R"("modelVersion":7}}})"),
            scope_invalid);
}

}  // namespace
}  // namespace corvane::printer3d
