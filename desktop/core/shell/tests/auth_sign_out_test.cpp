#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "auth_sign_in_program.hpp"
#include "corvane/auth/sign_in_commands.hpp"

namespace corvane::auth::sign_in_testing {
namespace {

const std::string sign_out_callback = "com.harrowin.app://callback?";

TEST_F(SignInProgram, SignOutUnbindsTheAccountAndDropsThePendingSignInButLeavesItsWindow) {
  app->states.find<printer_lan::PrinterLanState>()->bridge.with(
      [](printer_lan::Bridge& bridge) { bridge.account = "uuid-before"; });
  const auto attempt = start_sign_in();
  const auto answered = call("sign_out");
  ASSERT_TRUE(answered.has_value()) << answered.error().text;
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*answered), nullptr);
  EXPECT_EQ(printer_lan_account(), std::nullopt);
  EXPECT_EQ(print_preparation_resets(), 1u);
  EXPECT_FALSE(pending());
  EXPECT_TRUE(std::filesystem::is_regular_file(root.path() / "data/force_reauth"));
  fakes.loop.drain();
  const auto window = auth_window();
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->destroyed());

  // Its redirect is dropped without a word; closing it sends no cancellation.
  EXPECT_FALSE(navigate_auth(sign_out_callback + "code=c&state=" + attempt.state));
  ASSERT_TRUE(until([&] { return window->destroyed(); }));
  settle();
  EXPECT_TRUE(scripts().empty());
  EXPECT_TRUE(id_peer.requests().empty());
}

TEST_F(SignInProgram, ACompletionUnderWayOutlivesASignOut) {
  testing::Gate asked, answer_now;
  answer("/oidc/token", [&](const auto&) {
    asked.open();
    answer_now.wait();
    return json_answer({{"access_token", "oauth-1"}});
  });
  const auto attempt = start_sign_in();
  app->sign_in_callback(sign_out_callback + "code=c&state=" + attempt.state);
  asked.wait();
  ASSERT_TRUE(call("sign_out").has_value());
  answer_now.open();
  ASSERT_TRUE(until_scripts(1));
  EXPECT_TRUE(scripts()[0].starts_with("window.__nativeAuth__ && window.__nativeAuth__.resolve({"))
      << scripts()[0];
  EXPECT_EQ(printer_lan_account(), "uuid-profile");
  EXPECT_EQ(print_preparation_resets(), 2u);
}

}  // namespace
}  // namespace corvane::auth::sign_in_testing
