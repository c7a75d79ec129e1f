#include "corvane/auth/sign_in_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "auth_sign_in_program.hpp"
#include "corvane/auth/authorization.hpp"
#include "corvane/form_urlencoded.hpp"
#include "corvane/url.hpp"

namespace corvane::auth::sign_in_testing {
namespace {

// The address the sign-in window was sent to, after "about:blank".
Result<Url> authorization_address(const platform::fake::FakeWebView& window) {
  for (const auto& operation : window.operations())
    if (operation.starts_with("navigate ")) return parse_url(operation.substr(9));
  return corvane::fail("the window went nowhere");
}

std::string query_value(const Url& url, const std::string& name) {
  for (const auto& [key, value] : form::parse(url.query.value_or("")))
    if (key == name) return value;
  return "(absent)";
}

bool base64url_43(const std::string& text) {
  return text.size() == 43 && text.find_first_not_of(
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789-_") == std::string::npos;
}

TEST(AuthorizationRequest, IsTheServicesAuthorizationAddressWithEightParametersInOrder) {
  const auto url = authorization_url("https://id.test", {"cid", "S t", "C/+", "login"});
  ASSERT_TRUE(url.has_value()) << url.error().text;
  EXPECT_EQ(*url,
            "https://id.test/oidc/auth?client_id=cid&redirect_uri=com.harrowin.app%3A%2F%2Fcallback"
            "&response_type=code&scope=openid+profile+email+phone+offline_access&state=S+t"
            "&code_challenge=C%2F%2B&code_challenge_method=S256&prompt=login");
  const auto invalid = authorization_url("id.test", {"cid", "s", "c", "consent"});
  ASSERT_FALSE(invalid.has_value());
  EXPECT_TRUE(invalid.error().text.starts_with("登录地址不合法：")) << invalid.error().text;
  EXPECT_GT(invalid.error().text.size(), std::string("登录地址不合法：").size());
}

TEST(AuthorizationRequest, TheChallengeIsTheVerifiersSha256InBase64url) {
  // SHA-256("abc") is ba7816bf...f20015ad; its base64url has "-" and "_" and no "=".
  EXPECT_EQ(code_challenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

TEST_F(SignInProgram, SignInStoresAFreshAttemptAndOpensTheWindowOnItsAuthorizationAddress) {
  const auto answered = call("sign_in");
  ASSERT_TRUE(answered.has_value()) << answered.error().text;
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*answered), nullptr);
  EXPECT_FALSE(auth_window()) << "the window opens after the answer";
  const auto attempt = pending();
  ASSERT_TRUE(attempt);
  EXPECT_TRUE(base64url_43(attempt->verifier)) << attempt->verifier;
  EXPECT_TRUE(base64url_43(attempt->state)) << attempt->state;
  EXPECT_NE(attempt->verifier, attempt->state);

  fakes.loop.drain();
  const auto window = auth_window();
  ASSERT_TRUE(window);
  const auto config = window->config();
  EXPECT_EQ(config.url, "about:blank");
  EXPECT_EQ(config.title, "统一登录");
  EXPECT_EQ(std::pair(config.width, config.height), std::pair(520.0, 760.0));
  EXPECT_EQ(config.min_width, 420.0);
  EXPECT_EQ(config.min_height, 560.0);
  const auto address = authorization_address(*window);
  ASSERT_TRUE(address.has_value()) << address.error().text;
  EXPECT_EQ(address->origin() + address->path, "https://id.test/oidc/auth");
  std::vector<std::string> names;
  for (const auto& [key, value] : form::parse(address->query.value_or(""))) names.push_back(key);
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope",
                                             "state", "code_challenge", "code_challenge_method",
                                             "prompt"}));
  EXPECT_EQ(query_value(*address, "client_id"), "pelicorndesktop2024ab");
  EXPECT_EQ(query_value(*address, "state"), attempt->state);
  EXPECT_EQ(query_value(*address, "code_challenge"), code_challenge(attempt->verifier));
  EXPECT_EQ(query_value(*address, "prompt"), "consent");

  // Each sign-in draws new values.
  const auto second = start_sign_in();
  EXPECT_NE(second.state, attempt->state);
  EXPECT_NE(second.verifier, attempt->verifier);
}

TEST_F(SignInProgram, AfterSignOutExactlyOneSignInAsksForAFreshLogin) {
  const auto marker = root.path() / "data/force_reauth";
  const auto prompt = [&] {
    start_sign_in();
    const auto address = authorization_address(*auth_window());
    return address ? query_value(*address, "prompt") : address.error().text;
  };
  EXPECT_EQ(prompt(), "consent");
  ASSERT_TRUE(call("sign_out").has_value());
  ASSERT_TRUE(call("sign_out").has_value());
  std::ifstream written(marker, std::ios::binary);
  std::ostringstream content;
  content << written.rdbuf();
  EXPECT_EQ(content.str(), "1");
  EXPECT_EQ(prompt(), "login");
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(prompt(), "consent");

  // A sign-in refused for its address still uses the marker up.
  ASSERT_TRUE(call("sign_out").has_value());
  app->settings.sign_in_service_url = "not an address";
  const auto refused = call("sign_in");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().text.starts_with("登录地址不合法：")) << refused.error().text;
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(pending());
}

TEST_F(SignInProgram, WithoutADataFolderNoMarkerIsWrittenAndSignInAsksForConsent) {
  fakes.folders.failures.set("data_dir", "no home folder");
  ASSERT_TRUE(call("sign_out").has_value());
  EXPECT_FALSE(std::filesystem::exists(root.path() / "data"));
  start_sign_in();
  const auto address = authorization_address(*auth_window());
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(query_value(*address, "prompt"), "consent");
}

TEST_F(SignInProgram, ABrokenSignInStateRefusesAndStoresNothing) {
  app->states.find<AuthState>()->pending.poison();
  const auto refused = call("sign_in");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "登录状态异常，请重启应用");
  fakes.loop.drain();
  EXPECT_FALSE(auth_window());
  // Everyone else treats it as nothing pending.
  EXPECT_TRUE(call("sign_out").has_value());
  app->sign_in_callback("com.harrowin.app://callback?code=c&state=s");
  settle();
  EXPECT_TRUE(scripts().empty());
}

TEST_F(SignInProgram, OnlyTheMainWindowsOwnPageSignsInOrOut) {
  for (const char* command : {"sign_in", "sign_out"}) {
    const auto refused = call(command, "browser");
    ASSERT_FALSE(refused.has_value()) << command;
    EXPECT_EQ(refused.error().text, "仅主界面可以登录或退出登录");
  }
  fakes.loop.drain();
  EXPECT_FALSE(pending());
  EXPECT_FALSE(auth_window());
  EXPECT_FALSE(std::filesystem::exists(root.path() / "data/force_reauth"));
}

}  // namespace
}  // namespace corvane::auth::sign_in_testing
