#pragma once
// Contract cases: the walk contract with edits, refused with a text or
// accepted and then looked at.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/deployment_documents.hpp"
#include "zorl_control/deployment/deployment_contract.hpp"

namespace zorl_control::deployment::contract_cases {

using namespace fixtures;

// One contract: the walk contract with `edits`, refused with `error`, or
// accepted (empty `error`) and then looked at by `check`.
struct Case {
  std::string name;
  Edits edits;
  std::string error;
  std::function<void(const DeploymentContract&)> check = {};
};

inline void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto contract = DeploymentContract::parse(walk_contract(c.edits));
    if (c.error.empty()) {
      ASSERT_TRUE(contract) << contract.error().text;
      if (c.check) c.check(*contract);
    } else {
      ASSERT_FALSE(contract);
      EXPECT_EQ(contract.error().text, c.error);
    }
  }
}

inline const std::string kNotForThisRobot =
    "requires an adapted ZO1910 contract, normalized ONNX obs[1,61] -> actions[1,14]";

}  // namespace zorl_control::deployment::contract_cases
