/*
 * Sends one command to the running service and turns the reply into an exit code. The named
 * builders only fill in a `ServiceCall`; nothing is sent until `call` gets it. `call` prints the
 * result to one stream and any failure, behind a fixed prefix, to the other, then returns 0 or 1.
 */
#include <gaitd/tools/service_client.hpp>

#include <json/writer.hpp>

#include <iostream>
#include <string_view>
#include <utility>

#include "gaitd/tools/line_exchange.hpp"

namespace gaitd::service_client {

namespace {

constexpr std::string_view kFailurePrefix = "gaitd service request failed: ";

// The whole exchange against one deadline, then what the reply says; the
// result is printed before a refusal fails the call.
std::expected<void, std::string> exchange_and_judge(const ServiceCall& call, std::ostream& out,
                                                    std::chrono::milliseconds budget) {
  // The deadline is fixed before the socket is opened, so `budget` covers connecting, sending and
  // reading together.
  auto result = exchange::judge_reply(
      exchange::exchange_line(call.socket, request_line(call), exchange::Clock::now() + budget));
  if (!result) {
    return std::unexpected(exchange::diagnostic(result.error(), budget, "service closed socket"));
  }
  out << json::to_pretty_string(*result) << '\n' << std::flush;
  if (const json::Object* fields = result->if_object()) {
    const json::Value* accepted = fields->find("accepted");
    // Only a literal false refuses: `{"accepted": false}` is printed and still fails the call,
    // while a missing or non-boolean `accepted` counts as success.
    if (accepted != nullptr && accepted->is_bool() && !accepted->as_bool())
      return std::unexpected("service refused request");
  }
  return {};
}

ServiceCall make(std::filesystem::path socket, std::string method, json::Value params) {
  return ServiceCall{std::move(socket), std::move(method), std::move(params)};
}

}  // namespace

ServiceCall enable_policy(std::filesystem::path socket) {
  return make(std::move(socket), "robot.enable", json::Object{{"on", true}});
}

// Shares its method with `enable_policy`; the value of `on` alone tells the two apart.
ServiceCall disable_policy(std::filesystem::path socket) {
  return make(std::move(socket), "robot.enable", json::Object{{"on", false}});
}

ServiceCall relax(std::filesystem::path socket) {
  return make(std::move(socket), "robot.relax", json::Object{});
}

ServiceCall init(std::filesystem::path socket) {
  return make(std::move(socket), "robot.init", json::Object{});
}

std::string request_line(const ServiceCall& call) {
  return exchange::request_line(call.method, call.params);
}

int call(const ServiceCall& call) {
  // The qualified name is needed because the parameter `call` hides the function inside this body.
  return service_client::call(call, std::cout, std::cerr, kDeadline);
}

int call(const ServiceCall& call, std::ostream& out, std::ostream& err,
         std::chrono::milliseconds deadline) {
  auto outcome = exchange_and_judge(call, out, deadline);
  if (outcome) return 0;
  err << kFailurePrefix << outcome.error() << '\n' << std::flush;
  return 1;
}

}  // namespace gaitd::service_client
