// The self-trained ZO1910 profile over walk contracts in a temporary folder;
// Home and gains go into cells of the test's own.
#include "zorl_control/deployment/zo1910_profile.hpp"

#include <gtest/gtest.h>

#include "policy_slots_fixtures.hpp"
#include "zorl/log.hpp"

namespace zorl_control::selftrained_profile {
namespace {

namespace fs = std::filesystem;
using deployment::fixtures::Edits;
using gaitd_params::BusProtocol;
using gaitd_params::Params;
const policy::InstalledSetReader& NO_SET = policy::fixtures::NO_INSTALLED_SET;

// GoogleTest builds a new fixture object for each test, so the cells start unset every time. That
// matters because they accept only one installation.
class Zo1910Profile : public policy::fixtures::ModelFiles {
 protected:
  // Gives parameters that differ from the defaults only in protocol and policy. Port and control
  // rate keep their default values, which the valid deployment below shows to be acceptable.
  Params feetech_with(const fs::path& walk) {
    Params params;
    params.bus.protocol = BusProtocol::feetech;
    params.policy = offline(walk);
    return params;
  }

  deployment::HomeAndGains cells_;
};

TEST_F(Zo1910Profile, OtherBusesAndTheSkipFlagReadNothing) {
  // The model path does not exist, so success here means that no contract was looked for. The port
  // would be refused for a feetech bus as well.
  Params dynamixel = feetech_with(dir_ / "missing" / "policy.onnx");
  dynamixel.bus.protocol = BusProtocol::dynamixel;
  dynamixel.bus.port = "/dev/ttyUSB0";
  EXPECT_TRUE(install_into(dynamixel, false, cells_, NO_SET));

  // The protocol stays feetech this time, so only the true flag can explain why the wrong port and
  // the missing model are passed over.
  Params skipped = feetech_with(dir_ / "missing" / "policy.onnx");
  skipped.bus.port = "/dev/ttyUSB0";
  EXPECT_TRUE(install_into(skipped, true, cells_, NO_SET));

  EXPECT_EQ(cells_.firmware_p(), deployment::DEFAULT_FIRMWARE_P);
  EXPECT_EQ(dynamixel.policy.gain, Params{}.policy.gain);
}

TEST_F(Zo1910Profile, RefusalsInstallNothing) {
  const fs::path valid = contracted("walk");
  const fs::path stand_task = contracted("stand", deployment::fixtures::kStandTask);
  const fs::path missing = dir_ / "missing" / "policy.onnx";
  struct Case {
    std::string name;
    std::function<void(Params&)> edit;
    std::string error;  // a prefix
  };
  // Each edit spoils one thing in otherwise valid parameters, so the refusal can have no other
  // cause. The port is compared exactly, which is why a trailing space fails. A missing deployment
  // is reported by the path of the contract expected beside the model.
  const std::vector<Case> cases{
      {"another port", [](Params& p) { p.bus.port = "/dev/ttyS3"; },
       "ZO1910 deployment requires HAT /dev/ttyS2"},
      {"the port with a trailing space", [](Params& p) { p.bus.port = "/dev/ttyS2 "; },
       "ZO1910 deployment requires HAT /dev/ttyS2"},
      {"a walk contract that drives stand", [&](Params& p) { p.policy.walk = stand_task; },
       "walk slot requires a velocity model"},
      {"100 Hz", [](Params& p) { p.control.hz = 100; }, "exported ZO1910 policies require 50 Hz"},
      {"no deployment beside the walk model", [&](Params& p) { p.policy.walk = missing; },
       (dir_ / "missing" / "deployment-contract.json").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Params params = feetech_with(valid);
    c.edit(params);
    auto installed = install_into(params, false, cells_, NO_SET);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().text.starts_with(c.error)) << installed.error().text;
    EXPECT_EQ(params.policy.gain, Params{}.policy.gain);
  }
  // The cells are shared by all the cases, so checking them once after the loop shows that none of
  // the refusals wrote to them.
  EXPECT_EQ(cells_.firmware_p(), deployment::DEFAULT_FIRMWARE_P);
  EXPECT_EQ(cells_.home_pose(), deployment::DEFAULT_HOME);
}

TEST_F(Zo1910Profile, DisabledPoliciesStartInDiagnosticModeWithoutADeployment) {
  // The same missing path is refused above while policies are enabled; turning them off is what
  // makes the installation succeed, with a warning in place of an error.
  Params params = feetech_with(dir_ / "missing" / "policy.onnx");
  params.policy.enabled = false;
  zorl::log::Capture capture;

  EXPECT_TRUE(install_into(params, false, cells_, NO_SET));

  const auto lines = capture.with_message("diagnostic mode without policy");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, zorl::log::Level::warn);
  // An absent reason is turned into an empty text, so this one check demands that the field exists
  // and says something.
  EXPECT_FALSE(lines[0].field("reason").value_or("").empty());
  EXPECT_EQ(cells_.firmware_p(), deployment::DEFAULT_FIRMWARE_P);
}

TEST_F(Zo1910Profile, ValidDeploymentInstallsItsHomeAndGain) {
  Params params = feetech_with(contracted("walk"));
  zorl::log::Capture capture;

  ASSERT_TRUE(install_into(params, false, cells_, NO_SET));

  EXPECT_EQ(params.policy.gain, 12);
  EXPECT_EQ(cells_.firmware_p(), 12);
  // The contract is loaded again from the folder, so the expected Home comes from the disk and not
  // from what was installed.
  auto contract = deployment::load_model_dir(*params.policy.walk);
  ASSERT_TRUE(contract);
  EXPECT_EQ(cells_.home_pose(), contract->home);
  // Without this the comparison above could pass on cells that were never written, if the contract
  // happened to hold the default Home.
  EXPECT_NE(cells_.home_pose(), deployment::DEFAULT_HOME);
  const auto lines = capture.with_message("self-trained ZO1910 models loaded from disk contracts");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, zorl::log::Level::info);
  EXPECT_EQ(lines[0].field("task"), "Mjlab-Velocity-Rough-Backlash-Quillet");
  EXPECT_EQ(lines[0].field("firmware_p"), "12");

  // A second installation in one process is refused by the cells.
  Params again = feetech_with(*params.policy.walk);
  // The parameters are new but the cells are already filled. The refusal must also leave the gain
  // in these parameters at its default, not at the contract's 12.
  auto second = install_into(again, false, cells_, NO_SET);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, "deployment Home already initialized");
  EXPECT_EQ(again.policy.gain, Params{}.policy.gain);
}

}  // namespace
}  // namespace zorl_control::selftrained_profile
