/*
 * Checks the JSON text that DeploymentIdentity::write makes from an identity, character by
 * character, so member order and number format count. Missing optional parts are written as null,
 * and a path that is not valid UTF-8 gives an error instead of text.
 */
#include "zorl_control/deployment/deployment_identity.hpp"

#include <gtest/gtest.h>

namespace zorl_control::deployment {
namespace {

const std::string kDigest = "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b";

TEST(DeploymentIdentity, WrittenWithItsMembersInFixedOrder) {
  const RuntimeExecutionProfile profile{
      "quillet-runtime-execution/v1", kDigest, "uniform", 1.0, 0.1, 0.35};
  struct Case {
    std::string name;
    DeploymentIdentity identity;
    std::string json;
  };
  // A scale of 1.0 must keep its decimal and not shrink to 1. In the last case the quotes and the
  // backslash are escaped, while the Ω is written as it is.
  const std::vector<Case> cases = {
      {"model without contract",
       {"/var/lib/robot/policies/walk/policy.onnx", kDigest, std::nullopt, std::nullopt},
       R"({"path":"/var/lib/robot/policies/walk/policy.onnx","sha256":")" + kDigest +
           R"(","task":null,"runtime_execution_profile":null})"},
      {"contract without profile",
       {"walk.onnx", kDigest, "Mjlab-Velocity-Rough-Backlash-Quillet", std::nullopt},
       R"({"path":"walk.onnx","sha256":")" + kDigest +
           R"(","task":"Mjlab-Velocity-Rough-Backlash-Quillet","runtime_execution_profile":null})"},
      {"uniform profile",
       {"m/policy.onnx", kDigest, "Mjlab-VelStand-Rough-Backlash-Quillet", profile},
       R"({"path":"m/policy.onnx","sha256":")" + kDigest +
           R"(","task":"Mjlab-VelStand-Rough-Backlash-Quillet","runtime_execution_profile":)"
           R"({"schema":"quillet-runtime-execution/v1","model_sha256":")" +
           kDigest +
           R"(","mode":"uniform","action_scale":1.0,"head_lowpass":0.1,"legs_lowpass":0.35}})"},
      {"path that needs escaping",
       {"models/\"Ω\"\\x.onnx", kDigest, std::nullopt, std::nullopt},
       R"({"path":"models/\"Ω\"\\x.onnx","sha256":")" + kDigest +
           R"(","task":null,"runtime_execution_profile":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = DeploymentIdentity::write(&c.identity);
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(*written, c.json);
  }
}

TEST(DeploymentIdentity, AbsentIsNullAndPathsMustBeUtf8) {
  EXPECT_EQ(DeploymentIdentity::write(nullptr), "null");
  // Four kinds of bad bytes: 0xff, which UTF-8 does not use; a slash encoded in two bytes instead
  // of one; the surrogate U+D800; and a three-byte character cut after two. A check that only
  // looks at lead bytes would let some of them through.
  for (const char* path :
       {"bad\xff.onnx", "overlong\xc0\xaf", "surrogate\xed\xa0\x80", "cut\xe2\x82"}) {
    DeploymentIdentity identity{path, kDigest, std::nullopt, std::nullopt};
    auto written = DeploymentIdentity::write(&identity);
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().text, "path contains invalid UTF-8 characters");
  }
}

}  // namespace
}  // namespace zorl_control::deployment
