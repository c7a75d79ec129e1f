#include "gaitd/api/server_dispatch.hpp"

#include "gaitd/seam/intents.hpp"
#include "gaitd/api/handlers/server_queries.hpp"
#include "gaitd/api/server_replies.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/telemetry/model_info.hpp"
#include "testing/temp_folder.hpp"

#include <json/writer.hpp>
#include <rpc/lines.hpp>

#include <gtest/gtest.h>

#include <string>

namespace gaitd {
namespace {

std::shared_ptr<SharedState> make_shared_state(bool read_only = false, bool busy = false) {
  static testing::TempFolder folder("gaitd-dispatch");
  SharedStateInputs inputs;
  inputs.read_only = read_only;
  inputs.busy = busy;
  inputs.params.audio.bank = folder / "sounds";
  inputs.read_installed_set = [] { return std::nullopt; };
  auto shared = SharedState::create(std::move(inputs));
  EXPECT_TRUE(shared.has_value());
  return *shared;
}

// The reply line to a call with id 1 of `method` (without params).
std::string call(SharedState& shared, rpc::MethodId method) {
  Intents intents;
  rpc::Request request{"2.0", rpc::Id::number(1), std::string(rpc::method_name(method)),
                       json::Object{}};
  auto parsed = rpc::Method::from_request(request);
  EXPECT_TRUE(parsed.has_value()) << rpc::method_name(method);
  return rpc::response_line(handle_call(shared, intents, rpc::Id::number(1), *parsed));
}

std::string result_line(std::string_view result) {
  return R"({"jsonrpc":"2.0","id":1,"result":)" + std::string(result) + "}\n";
}

std::string error_line(int code, std::string_view message) {
  return R"({"jsonrpc":"2.0","id":1,"error":{"code":)" + std::to_string(code) + R"(,"message":")" +
         std::string(message) + "\"}}\n";
}

TEST(HandleCall, AnswersTheQueries) {
  auto shared = make_shared_state();
  EXPECT_EQ(call(*shared, rpc::MethodId::robot_safe_to_restart), result_line(R"({"safe":true})"));
  EXPECT_EQ(call(*shared, rpc::MethodId::robot_model_api), result_line(R"({"model_api":2})"));
  EXPECT_EQ(call(*shared, rpc::MethodId::robot_remote_session_active),
            result_line(R"({"active":false})"));
  EXPECT_EQ(call(*shared, rpc::MethodId::chorale_subscribe), result_line(R"({"accepted":true})"));
}

TEST(HandleCall, HelloIgnoresTheCallersVersion) {
  auto shared = make_shared_state();
  Intents intents;
  rpc::Request request{"2.0", rpc::Id::text("a7"), "hello", json::Object{{"api_version", 39}}};
  auto hello = rpc::Method::from_request(request);
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(
      rpc::response_line(handle_call(*shared, intents, rpc::Id::text("a7"), *hello)),
      R"({"jsonrpc":"2.0","id":"a7","result":{"api_version":40,"daemon_version":"0.15.1","revision":null}})"
      "\n");
}

TEST(HandleCall, SafeToRestartNamesWhatHoldsItBack) {
  auto busy = make_shared_state(false, true);
  busy->walking.store(true);
  EXPECT_EQ(call(*busy, rpc::MethodId::robot_safe_to_restart),
            result_line(R"({"reason":"forced busy by --busy","safe":false})"));
  auto walking = make_shared_state();
  walking->walking.store(true);
  EXPECT_EQ(call(*walking, rpc::MethodId::robot_safe_to_restart),
            result_line(R"({"reason":"the robot is walking","safe":false})"));
}

TEST(HandleCall, ModeFollowsTheLocomotionMode) {
  auto shared = make_shared_state();
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, R"({"mode":"walk"})"},
      {1, R"({"mode":"roller","roller_action":"crouch"})"},
      {2, R"({"mode":"roller","roller_action":"spin"})"},
  };
  for (const auto& [mode, expected] : cases) {
    shared->locomotion_mode.store(mode);
    EXPECT_EQ(call(*shared, rpc::MethodId::robot_mode), result_line(expected)) << int(mode);
  }
}

TEST(HandleCall, SubscribeDescribesTheConfiguredModels) {
  auto shared = make_shared_state();
  shared->models.emplace(zorl_control::policy::ConfiguredModels{});
  shared->policy_error.reset();
  EXPECT_EQ(
      call(*shared, rpc::MethodId::robot_subscribe),
      result_line(
          R"({"accepted":true,"unavailable":"no policy configured; holding the startup pose"})"));

  shared->models.emplace(zorl_control::policy::ConfiguredModels{
      "walk-v3", "stand-v1", std::nullopt, "pick-v2", {"wave", "bow"}});
  EXPECT_EQ(
      call(*shared, rpc::MethodId::robot_subscribe),
      result_line(
          R"({"accepted":true,"ground_pick":"pick-v2","skills":["wave","bow"],"stand":"stand-v1","walk":"walk-v3"})"));

  // A load failure wins over everything else the slots say.
  shared->policy_error.emplace("bad onnx");
  EXPECT_EQ(
      call(*shared, rpc::MethodId::robot_subscribe),
      result_line(
          R"({"accepted":true,"ground_pick":"pick-v2","skills":["wave","bow"],"stand":"stand-v1","unavailable":"policy would not load: bad onnx","walk":"walk-v3"})"));
}

TEST(HandleCall, HealthIsAnswered) {
  auto shared = make_shared_state(true);
  const std::string reply = call(*shared, rpc::MethodId::robot_health);
  EXPECT_EQ(reply.rfind(R"({"jsonrpc":"2.0","id":1,"result":{)", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"("healthy":)"), std::string::npos) << reply;
}

TEST(HandleCall, ModelDescribesTheBody) {
  auto shared = make_shared_state();
  EXPECT_EQ(call(*shared, rpc::MethodId::robot_model),
            result_line(json::to_string(telemetry::model_info().write())));
}

TEST(HandleCall, MethodsThisDaemonDoesNotServe) {
  auto shared = make_shared_state();
  for (auto method :
       {rpc::MethodId::net_status, rpc::MethodId::update_status, rpc::MethodId::pad_input,
        rpc::MethodId::head_imu_stream, rpc::MethodId::tof_stream}) {
    const std::string name(rpc::method_name(method));
    EXPECT_EQ(call(*shared, method), error_line(-32601, name + " is not served by gaitd"));
  }
  Intents intents;
  const auto heard = rpc::Method::of<rpc::MethodId::chorale_heard>();
  EXPECT_EQ(rpc::response_line(handle_call(*shared, intents, rpc::Id::number(1), heard)),
            error_line(-32601, "chorale.heard is not served by gaitd"));
}

TEST(HandleCall, ReadOnlyAnswersOnlyTheUpdateQuestions) {
  auto shared = make_shared_state(true);
  const std::string refused = error_line(-32600, std::string(kReadOnlyMessage));
  for (std::size_t index = 0; index < rpc::kMethodCount; ++index) {
    const auto method = static_cast<rpc::MethodId>(index);
    if (method == rpc::MethodId::chorale_beacon || method == rpc::MethodId::chorale_heard) continue;
    const json::Value params = method == rpc::MethodId::hello
                                   ? json::Value(json::Object{{"api_version", 40}})
                                   : json::Value(json::Object{});
    rpc::Request request{"2.0", rpc::Id::number(1), std::string(rpc::method_name(method)), params};
    auto parsed = rpc::Method::from_request(request);
    if (!parsed) continue;  // a record with required members; the gate is the same
    Intents intents;
    const std::string reply =
        rpc::response_line(handle_call(*shared, intents, rpc::Id::number(1), *parsed));
    const bool answered =
        method == rpc::MethodId::hello || method == rpc::MethodId::robot_safe_to_restart ||
        method == rpc::MethodId::robot_health || method == rpc::MethodId::robot_model_api ||
        method == rpc::MethodId::robot_remote_session_active;
    if (answered) {
      EXPECT_NE(reply, refused) << rpc::method_name(method);
    } else {
      EXPECT_EQ(reply, refused) << rpc::method_name(method);
    }
  }
}

TEST(AcceptedReply, ReasonOnlyWhenPresent) {
  EXPECT_EQ(json::to_string(IntentResult::yes().to_value()), R"({"accepted":true})");
  EXPECT_EQ(json::to_string(IntentResult::no("turn it on").to_value()),
            R"({"accepted":false,"reason":"turn it on"})");
  EXPECT_EQ(json::to_string(IntentResult::yes_because("mode already selected").to_value()),
            R"({"accepted":true,"reason":"mode already selected"})");
}

}  // namespace
}  // namespace gaitd
