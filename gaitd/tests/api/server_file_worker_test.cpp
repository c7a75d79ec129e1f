// Calls that edit the parameter file wait off the runtime's threads: a call
// stuck on the writers' lock holds up neither other connections nor the
// order of replies on its own.
#include "server_config_rig.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gaitd/api/server_dispatch.hpp"
#include "gaitd_params/binding_edit.hpp"
#include "gaitd_params/params_lock.hpp"

namespace gaitd {
namespace {

using test::ConfigRig;
using test::ConfigRigOptions;
using test::hello_reply;
using test::hello_request;
using test::LineClient;

constexpr const char* kBind =
    R"({"jsonrpc":"2.0","id":1,"method":"pad.bind","params":{"button":"a","skill":"kick_left"}})";
constexpr const char* kBound = R"({"jsonrpc":"2.0","id":1,"result":{"accepted":true}})";

TEST(FileWorker, ABlockedEditLeavesOtherConnectionsServed) {
  // One runtime thread: were the edit waiting on it, nothing else would run.
  ConfigRig rig(ConfigRigOptions{.threads = 1});
  rig.shared().models.emplace(zorl_control::policy::ConfiguredModels{.skills = {"kick_left"}});
  auto lock = std::make_optional(gaitd_params::edit::lock_params(rig.params_path()));
  ASSERT_TRUE(*lock) << (*lock).error().text;

  // The edit and a hello behind it on the same connection.
  rig.client().send_line(kBind);
  rig.client().send_line(hello_request(2));

  LineClient other(rig.server().socket_path());
  EXPECT_EQ(other.call(hello_request(3)), hello_reply(3));
  const std::string policies = other.call(R"({"jsonrpc":"2.0","id":4,"method":"robot.policies"})");
  EXPECT_TRUE(policies.starts_with(R"({"jsonrpc":"2.0","id":4,"result":{"enabled":true)"))
      << policies;

  lock.reset();
  EXPECT_EQ(rig.client().read_line(), kBound);
  EXPECT_EQ(rig.client().read_line(), hello_reply(2));
  auto pad = gaitd_params::read_path(rig.params_path());
  ASSERT_TRUE(pad) << pad.error().text;
  EXPECT_EQ(pad->a, "kick_left");
}

TEST(FileWorker, AReadOnlyDaemonRefusesTheFileCallsUnread) {
  test::ServerRig rig(test::RigOptions{.read_only = true});
  LineClient client(rig.socket_path());
  const std::string refusal =
      R"(,"error":{"code":-32600,"message":")" + std::string(kReadOnlyMessage) + R"("}})";
  EXPECT_EQ(client.call(kBind), R"({"jsonrpc":"2.0","id":1)" + refusal);
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":2,"method":"robot.skills"})"),
            R"({"jsonrpc":"2.0","id":2)" + refusal);
}

}  // namespace
}  // namespace gaitd
