#include "corvane/auth/sign_in_commands.hpp"

#include <utility>

#include "corvane/auth/authorization.hpp"
#include "corvane/auth/completion.hpp"
#include "corvane/auth/force_reauth.hpp"
#include "corvane/auth/sign_in_state.hpp"
#include "corvane/auth/sign_in_window.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/random.hpp"

namespace corvane::auth {
namespace {

Result<void> start_sign_in_attempt(host::Host& app) {
  const auto made_verifier = random_base64url_32();
  if (!made_verifier) return std::unexpected(made_verifier.error());
  const auto made_state = random_base64url_32();
  if (!made_state) return std::unexpected(made_state.error());
  const std::string& verifier = *made_verifier;
  const std::string& state = *made_state;
  const auto challenge = code_challenge(verifier);
  const auto prompt = take_force_reauth(app.desktop->folders) ? "login" : "consent";
  const auto url = authorization_url(app.settings.sign_in_service_url,
                                     {app.settings.sign_in_client_id, state, challenge, prompt});
  if (!url) return std::unexpected(url.error());
  const bool stored = auth_state(app).pending.with([&](std::optional<PendingSignIn>& pending) {
    pending = PendingSignIn{verifier, state};
  });
  if (!stored) return corvane::fail(sign_in_state_broken);
  open_sign_in_window(app, *url, state);
  return {};
}

void sign_out_account(host::Host& app) {
  app.account_changes.announce(std::nullopt);
  (void)auth_state(app).pending.with(
      [](std::optional<PendingSignIn>& pending) { pending.reset(); });
  mark_force_reauth(app.desktop->folders);
}

}  // namespace

Result<void> add_sign_in(host::Host& app) {
  const auto bridge = app.commands(sign_in_state_broken);
  if (auto added = bridge.add({"sign_in",
                               {},
                               [&app](const platform::Invocation& call, platform::Reply reply) {
                                 if (!platform::is_main_front_end(*call.window))
                                   return reply.reject(sign_in_caller_refused);
                                 if (auto started = start_sign_in_attempt(app); !started)
                                   return reply.reject(std::move(started.error().text));
                                 reply.resolve(nlohmann::ordered_json());
                               }});
      !added)
    return added;
  if (auto added = bridge.add({"sign_out",
                               {},
                               [&app](const platform::Invocation& call, platform::Reply reply) {
                                 if (!platform::is_main_front_end(*call.window))
                                   return reply.reject(sign_in_caller_refused);
                                 sign_out_account(app);
                                 reply.resolve(nlohmann::ordered_json());
                               }});
      !added)
    return added;
  app.sign_in_callback = [&app](const std::string& url) { handle_sign_in_callback(app, url); };
  return {};
}

}  // namespace corvane::auth
