#include "corvane/auth/sign_in_window.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "auth_sign_in_program.hpp"
#include "corvane/auth/load_watch.hpp"

namespace corvane::auth::sign_in_testing {
namespace {

const std::string sign_in_page = "https://id.test/oidc/auth?client_id=x";

TEST(SignInLoadWatch, AnHttpErrorOrAFailedLoadIsAMessageAndAnythingElseIsNone) {
  struct Case {
    bool success;
    int status;
    std::optional<std::string> message;
  };
  const std::string failed = "登录页加载失败，请检查网络及系统时间后重试";
  const Case cases[] = {
      {true, 0, {}},
      {true, 200, {}},
      {true, 399, {}},
      {false, 0, failed},
      {false, 399, failed},
      {true, 400, "登录服务暂时不可用（HTTP 400），请稍后重试"},
      {true, 404, "登录服务暂时不可用（HTTP 404），请稍后重试"},
      {false, 502, "登录服务暂时不可用（HTTP 502），请稍后重试"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(auth_load::load_failure_text(c.success, c.status), c.message)
        << c.success << " " << c.status;
}

// What happens to the sign-in page after its navigation started.
struct PageEvent {
  const char* name;
  std::function<void(const platform::WebViewHandlers&)> fire;
  std::optional<std::string> message;
};

TEST_F(SignInProgram, ThePagesLoadEndsTheAttemptWithItsMessageOrNotAtAll) {
  using platform::ProcessFailure;
  const auto loaded = [](std::optional<int> status) {
    return [status](const platform::WebViewHandlers& h) { h.loaded(sign_in_page, status); };
  };
  const auto failed = [](bool cancelled) {
    return
        [cancelled](const platform::WebViewHandlers& h) { h.load_failed(sign_in_page, cancelled); };
  };
  const auto crashed = [](ProcessFailure kind) {
    return [kind](const platform::WebViewHandlers& h) { h.process_failed(kind); };
  };
  const std::string gone = "登录页异常关闭，请重试";
  const PageEvent events[] = {
      {"404 page", loaded(404), "登录服务暂时不可用（HTTP 404），请稍后重试"},
      {"loaded", loaded(200), {}},
      {"loaded, status unknown", loaded(std::nullopt), {}},
      {"failed", failed(false), "登录页加载失败，请检查网络及系统时间后重试"},
      {"cancelled", failed(true), {}},
      {"browser exited", crashed(ProcessFailure::browser_exited), gone},
      {"renderer exited", crashed(ProcessFailure::renderer_exited), gone},
      {"renderer hung", crashed(ProcessFailure::renderer_unresponsive), gone},
      {"frame renderer exited", crashed(ProcessFailure::frame_renderer_exited), {}},
      {"other process exited", crashed(ProcessFailure::other_exited), {}},
  };
  std::vector<std::string> expected;
  for (const auto& event : events) {
    start_sign_in();
    const auto window = auth_window();
    EXPECT_TRUE(navigate_auth(sign_in_page)) << event.name;
    event.fire(window->handlers());
    if (event.message) {
      ASSERT_TRUE(until([&] { return window->destroyed(); })) << event.name;
    } else {
      EXPECT_TRUE(pending()) << event.name;
      // The person gives up instead.
      ASSERT_TRUE(window->destroy().has_value());
    }
    settle();
    expected.push_back(rejected(event.message.value_or("已取消登录")));
    EXPECT_EQ(scripts(), expected) << event.name;
    EXPECT_FALSE(pending()) << event.name;
  }
}

TEST_F(SignInProgram, APageThatDoesNotFinishLoadingInTimeEndsTheAttempt) {
  app->settings.sign_in_page_timeout = std::chrono::milliseconds(0);
  // With no time at all, the attempt can end within the loop's first turn.
  ASSERT_TRUE(call("sign_in").has_value());
  settle();
  EXPECT_FALSE(pending());
  EXPECT_FALSE(auth_window());
  EXPECT_EQ(scripts(), std::vector<std::string>{rejected("登录页加载超时，请检查网络后重试")});
}

TEST_F(SignInProgram, APageThatLoadedInTimeWaitsForThePersonWithoutATimer) {
  start_sign_in();
  EXPECT_TRUE(navigate_auth(sign_in_page));
  auth_window()->handlers().loaded(sign_in_page, 200);
  // Every timer has ended, the window is open and the attempt still pending.
  settle();
  EXPECT_TRUE(scripts().empty());
  EXPECT_TRUE(pending());
  ASSERT_TRUE(auth_window());
  // A later page of the service is watched again.
  EXPECT_TRUE(navigate_auth("https://id.test/consent"));
  auth_window()->handlers().loaded("https://id.test/consent", 503);
  ASSERT_TRUE(until_scripts(1));
  EXPECT_EQ(scripts()[0], rejected("登录服务暂时不可用（HTTP 503），请稍后重试"));
}

TEST_F(SignInProgram, ClosingTheWindowCancelsTheAttemptOnce) {
  start_sign_in();
  ASSERT_TRUE(auth_window()->destroy().has_value());
  settle();
  EXPECT_EQ(scripts(),
            std::vector<std::string>{
                "window.__nativeAuth__ && window.__nativeAuth__.reject(\"已取消登录\");"});
  EXPECT_FALSE(pending());
}

TEST_F(SignInProgram, ASecondSignInClosesTheFirstWindowWhichThenReportsNothing) {
  const auto first = start_sign_in();
  const auto first_window = auth_window();
  EXPECT_TRUE(navigate_auth(sign_in_page));
  const auto second = start_sign_in();
  EXPECT_TRUE(first_window->destroyed());
  const auto second_window = auth_window();
  ASSERT_NE(second_window, first_window);
  EXPECT_EQ(pending()->state, second.state);
  // The old window's late events are dropped too.
  first_window->handlers().loaded(sign_in_page, 500);
  first_window->handlers().process_failed(platform::ProcessFailure::renderer_exited);
  ASSERT_TRUE(second_window->destroy().has_value());
  settle();
  EXPECT_EQ(scripts(), std::vector<std::string>{rejected("已取消登录")});
}

TEST_F(SignInProgram, AWindowThatCannotBeOpenedEndsTheAttempt) {
  fakes.windows.failures.set("create", "no display");
  ASSERT_TRUE(call("sign_in").has_value());
  settle();
  EXPECT_EQ(scripts(), std::vector<std::string>{rejected("无法打开登录窗口：no display")});
  EXPECT_FALSE(pending());
  fakes.windows.failures.clear("create");

  // Without a loop to open it on, the attempt ends as well (its message has nowhere to go).
  fakes.loop.stop();
  ASSERT_TRUE(call("sign_in").has_value());
  settle();
  EXPECT_FALSE(pending());
  EXPECT_FALSE(auth_window());
}

TEST_F(SignInProgram, WithoutTheMainWindowOnItsOwnPageEveryOutcomeIsDropped) {
  start_sign_in();
  main->set_url("https://elsewhere.test/");
  ASSERT_TRUE(auth_window()->destroy().has_value());
  settle();
  main->set_url(own_page);
  start_sign_in();
  fakes.windows.forget("main");
  ASSERT_TRUE(auth_window()->destroy().has_value());
  settle();
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_FALSE(pending());
}

}  // namespace
}  // namespace corvane::auth::sign_in_testing
