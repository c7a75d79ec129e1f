#include "corvane/auth/account_commands.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/auth/account_proxy.hpp"
#include "corvane/auth/states.hpp"
#include "corvane/host/host.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/origin.hpp"

namespace corvane::auth {
namespace {

using account_request::AccountResponse;

// What the exchange task hands to the request that races it against a cancel.
struct AccountExchange {
  std::atomic<bool> abandon{false};
  std::mutex mutex;
  std::optional<Result<AccountResponse>> outcome;
  std::stop_source ended;
};

account_request::AccountServices account_services(const host::Host& app) {
  return {app.settings.token_service_url, app.settings.model_hub_url, app.settings.model_key_prefix,
          app.settings.network};
}

// The cancel is looked at first at every wake-up: when both are ready it wins.
Result<AccountResponse> send_cancellable(host::Host& app, account_request::AccountRequest request,
                                         CancelWatcher waiter) {
  auto exchange = std::make_shared<AccountExchange>();
  app.spawn_blocking([exchange, request = std::move(request), services = account_services(app)] {
    auto outcome = account_request::send_account_request(request, services, &exchange->abandon);
    {
      std::lock_guard lock(exchange->mutex);
      exchange->outcome = std::move(outcome);
    }
    exchange->ended.request_stop();
  });
  if (waiter.wait_for_change(exchange->ended.get_token())) {
    exchange->abandon = true;
    return corvane::fail(account_request::cancelled);
  }
  std::lock_guard lock(exchange->mutex);
  return std::move(*exchange->outcome);
}

Result<AccountResponse> account_request_task(host::Host& app, AccountRequests& requests,
                                             account_request::AccountRequest request,
                                             const std::optional<std::string>& id) {
  if (!id) return account_request::send_account_request(request, account_services(app));
  auto waiter = requests.claim(*id);
  if (!waiter) return std::unexpected(waiter.error());
  auto outcome = send_cancellable(app, std::move(request), std::move(*waiter));
  if (auto released = requests.release(*id); !released) return std::unexpected(released.error());
  return outcome;
}

// Request ids the page makes: 1 to 100 ASCII letters, digits or hyphens.
bool request_id_acceptable(std::string_view id) {
  return !id.empty() && id.size() <= 100 && std::ranges::all_of(id, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

platform::Answer null_answer() {
  return nlohmann::ordered_json();
}

}  // namespace

Result<void> add_account_commands(host::Host& app) {
  using platform::ArgKind;
  const auto bridge = app.commands(account_request::request_failed);
  const auto requests = app.states.find<AccountRequests>();
  if (!requests) return corvane::fail("AccountRequests is not managed");
  if (auto added = bridge.add({"reserve_account_request",
                               {{"id", ArgKind::string}},
                               [requests](const platform::Invocation& call, platform::Reply reply) {
                                 const auto id = call.args.at("id").get<std::string>();
                                 if (!platform::is_main_front_end(*call.window) ||
                                     !request_id_acceptable(id))
                                   return reply.reject("账号请求标识无效");
                                 if (auto reserved = requests->reserve(id); !reserved)
                                   return reply.reject(std::move(reserved.error().text));
                                 reply.resolve(null_answer());
                               }});
      !added)
    return added;
  if (auto added = bridge.add({"cancel_account_request",
                               {{"id", ArgKind::string}},
                               [requests](const platform::Invocation& call, platform::Reply reply) {
                                 if (!platform::is_main_front_end(*call.window))
                                   return reply.reject(account_request::caller_refused);
                                 if (auto cancelled =
                                         requests->cancel(call.args.at("id").get<std::string>());
                                     !cancelled)
                                   return reply.reject(std::move(cancelled.error().text));
                                 reply.resolve(null_answer());
                               }});
      !added)
    return added;
  return bridge.add(
      {"account_request",
       {{"options",
         ArgKind::object,
         true,
         {{"service", ArgKind::string},
          {"path", ArgKind::string},
          {"method", ArgKind::string},
          {"token", ArgKind::string},
          {"userId", ArgKind::string},
          {"data", ArgKind::any, false}}},
        {"id", ArgKind::string, false}},
       [&app, requests](const platform::Invocation& call, platform::Reply reply) {
         // The page's address belongs to the UI thread: read it here.
         if (!platform::is_main_front_end(*call.window))
           return reply.reject(account_request::caller_refused);
         std::optional<std::string> id;
         if (const auto it = call.args.find("id"); it != call.args.end() && !it->is_null())
           id = it->get<std::string>();
         app.spawn_blocking([&app, requests, id = std::move(id), reply = std::move(reply),
                             request = account_request::AccountRequest::from_options(
                                 call.args.at("options"))]() mutable {
           auto outcome = account_request_task(app, *requests, std::move(request), id);
           if (!outcome) return reply.reject(std::move(outcome.error().text));
           reply.resolve(outcome->to_json());
         });
       }});
}

}  // namespace corvane::auth
