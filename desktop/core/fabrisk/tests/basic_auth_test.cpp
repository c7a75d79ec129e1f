#include "corvane/fabrisk/basic_auth.hpp"

#include <gtest/gtest.h>

#include "corvane/platform/fake/windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/task_threads.hpp"
#include "workbench_fixture.hpp"

namespace corvane::fabrisk {
namespace {

using nlohmann::json;
using platform::WebViewHandlers;
using testing::eventually;

const std::string own_page = std::string(platform::local_origin) + "/index.html";

// A service recorded by a real launch with grants for the workbench page's
// port P and an "ssh" port Q, and the main window's fake web view with the
// workbench's handler on it.
struct WorkbenchChallenges : testing::WorkbenchFixture {
  WorkbenchChallenges() {
    script(
        {{"listen", json::array({"workspace", "ssh"})},
         {"line",
          R"({"type":"fabrisk:ready","url":"http://127.0.0.1:{port:workspace}/workspace/","access":[)"
          R"({"role":"workspace","port":{port:workspace},"realm":"{realm:workspace}"},)"
          R"({"role":"ssh","port":{port:ssh},"realm":"{realm:ssh}"}]})"
          "\n"}});
    EXPECT_TRUE(launch("id:1"));
    const auto printed = awaited("printed");
    p = std::to_string(printed["ports"]["workspace"].get<int>());
    q = std::to_string(printed["ports"]["ssh"].get<int>());
    p_realm = printed["realms"]["workspace"];
    q_realm = printed["realms"]["ssh"];
    const auto passwords = json::parse(events("handshake").at(0)["line"].get<std::string>());
    workspace_password = passwords["workspace"];
    ssh_password = passwords["ssh"];
    main = windows.open({.label = "main", .url = own_page});
    register_workbench_auth_hook(*main, runtime);
  }
  // The answer as text: "corvane:<password>", "cancel" or "default".
  std::string raise(const std::string& request, const std::string& challenge) {
    const auto answer = main->raise_basic_auth(request, challenge);
    if (const auto* given = std::get_if<WebViewHandlers::Credentials>(&answer))
      return given->user + ":" + given->password;
    return std::holds_alternative<WebViewHandlers::CancelAuth>(answer) ? "cancel" : "default";
  }
  static std::string basic(const std::string& realm) { return "Basic realm=\"" + realm + "\""; }
  std::string on_p() const { return "http://127.0.0.1:" + p + "/"; }

  platform::fake::FakeWindows windows;
  std::shared_ptr<platform::fake::FakeWebView> main;
  std::string p, q, p_realm, q_realm, workspace_password, ssh_password;
};

TEST_F(WorkbenchChallenges,
       OnlyTheAnnouncedRealmOnItsPortIsAnsweredAndForeignChallengesAreLeftAlone) {
  EXPECT_TRUE(runtime.auth_ready->load());
  std::string off_by_one = p_realm;
  off_by_one.back() = off_by_one.back() == '0' ? '1' : '0';
  struct Case {
    std::string request, challenge, expected;
  };
  const std::vector<Case> cases = {
      {on_p(), basic(p_realm), "corvane:" + workspace_password},
      {"http://127.0.0.1:" + q + "/", basic(q_realm), "corvane:" + ssh_password},
      {on_p(), basic(off_by_one), "cancel"},
      {on_p(), basic(q_realm), "cancel"},
      {"http://localhost:" + p + "/", basic(p_realm), "cancel"},
      {"https://127.0.0.1:" + p + "/", basic(p_realm), "cancel"},
      {"http://127.0.0.1:1/", basic(p_realm), "cancel"},
      {"http://127.0.0.1:80/", basic(p_realm), "cancel"},
      {"http://127.0.0.1/", basic(p_realm), "cancel"},
      {on_p(), basic(p_realm) + ", charset=\"UTF-8\"", "cancel"},
      {on_p(), "Basic realm=\"other\"", "default"},
      {on_p(), "Digest realm=\"" + p_realm + "\"", "default"},
      {on_p(), "basic realm=\"" + p_realm + "\"", "default"},
      {on_p(), "Basic realm=\"fabr", "default"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(raise(c.request, c.challenge), c.expected) << c.request << " " << c.challenge;

  main->set_url("http://127.0.0.1:" + p + "/workspace/");
  EXPECT_EQ(raise(on_p(), basic(p_realm)), "cancel")
      << "the workbench page as the window's own document";
  main->set_url(own_page);
  main->failures.set("current_url", "gone");
  EXPECT_EQ(raise(on_p(), basic(p_realm)), "cancel") << "a document address that cannot be read";
}

TEST_F(WorkbenchChallenges, ChallengesOfAServiceThatIsNoLongerTheCurrentOneAreCancelled) {
  ASSERT_EQ(raise(on_p(), basic(p_realm)), "corvane:" + workspace_password);

  // A launch holds the slot lock: answered at once, never waited for.
  corvane::testing::Gate held, done;
  corvane::testing::TaskThreads tasks;
  tasks.spawner()([&] {
    runtime.service->with([&](std::optional<RunningService>&) {
      held.open();
      done.wait();
    });
  });
  held.wait();
  EXPECT_EQ(raise(on_p(), basic(p_realm)), "cancel");
  done.open();
  tasks.settle();
  ASSERT_EQ(raise(on_p(), basic(p_realm)), "corvane:" + workspace_password);

  // A stop moves the generation on before its process has ended.
  const auto current = runtime.session->with([](Session& now) { return now; }).value();
  ASSERT_TRUE(bind_account(*runtime.session, std::nullopt));
  EXPECT_EQ(raise(on_p(), basic(p_realm)), "cancel");
  runtime.session->with([&](Session& now) { now = current; });
  ASSERT_EQ(raise(on_p(), basic(p_realm)), "corvane:" + workspace_password);

  const int pid = started_pids().at(0);
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(testing::ended_unreaped(pid));
  EXPECT_EQ(raise(on_p(), basic(p_realm)), "cancel") << "the service died";

  runtime.service->poison();
  EXPECT_EQ(raise(on_p(), basic(p_realm)), "cancel");
}

}  // namespace
}  // namespace corvane::fabrisk
