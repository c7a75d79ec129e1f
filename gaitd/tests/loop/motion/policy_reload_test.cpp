/*
 * Checks how reload_config works out the next policy section from a requested change, the section
 * in force and the parameter file. Set and reset edit the running section, while a reload builds a
 * new one from the file and keeps only the running mode. An empty result means that the file did
 * not load and the caller keeps what it has; a single bad override is reported through the
 * problems argument and does not stop the reload.
 */
#include "gaitd/loop/motion/policy_reload.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"

namespace gaitd {
namespace {

namespace fs = std::filesystem;
using gaitd_params::SlotId;
using zorl_control::policy::SlotChange;
using zorl_control::policy::SlotProblems;

// Passed as the lookup of an installed model set, so that the results do not depend on what the
// machine has installed.
std::optional<gaitd_params::SetManifest> no_installed_set() {
  return std::nullopt;
}

// The gain of 180 differs from the 150 in the test files, so a result shows which source it came
// from. Roulade is "none", which is a value of its own and not the same as unset.
gaitd_params::PolicyParams running_section() {
  gaitd_params::PolicyParams section;
  section.walk = "/m/walk.onnx";
  section.stand = "/m/stand.onnx";
  section.roulade = "none";
  section.gain = 180;
  return section;
}

TEST(ReloadConfig, EachChangeOnTheSectionInForce) {
  ::testing::TempFolder folder{"policy-reload"};
  const fs::path file =
      folder.write("gaitd.toml", "[control]\nhz = 40\n\n[policy]\ngain = 150\nstand = \"none\"\n");
  struct Case {
    const char* label;
    SlotChange change;
    // Turns a copy of the running section into the expected one, so whatever a case does not touch
    // must come through unchanged.
    std::function<void(gaitd_params::PolicyParams&)> expect;
  };
  const std::vector<Case> cases = {
      {"set one slot", SlotChange{SlotChange::Set{SlotId::sitstand, "/m/sit.onnx"}},
       [](auto& s) { s.sitstand = "/m/sit.onnx"; }},
      {"reset one slot", SlotChange{SlotChange::Reset{SlotId::stand}},
       [](auto& s) { s.stand.reset(); }},
      {"reset every slot", SlotChange{SlotChange::ResetAll{}},
       [](auto& s) {
         // Only slots that hold something need clearing here. "none" is cleared as well, so
         // roulade returns to its default, while the gain of 180 is not a slot and stays.
         s.walk.reset();
         s.stand.reset();
         s.roulade.reset();
       }},
      // Only the policy section of the file counts.
      {"reload", SlotChange{SlotChange::Reload{}},
       [](auto& s) {
         // A reload does not build on the running section: the walk path and the "none" for
         // roulade are gone because the file does not name them.
         s = gaitd_params::PolicyParams{};
         s.gain = 150;
         s.stand = "none";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SlotProblems problems;
    auto next = reload_config(c.change, running_section(), file, problems, no_installed_set);
    gaitd_params::PolicyParams want = running_section();
    c.expect(want);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, want);
    EXPECT_TRUE(problems.empty());
  }
}

TEST(ReloadConfig, FileThatDoesNotLoadKeepsWhatRuns) {
  ::testing::TempFolder folder{"policy-reload"};
  struct Case {
    const char* label;
    std::string text;
  };
  // The last text has no fault in its policy section, yet the reload is refused: the whole file
  // has to be valid even though only one section is used.
  for (const Case& c :
       {Case{"not TOML", "[policy\ngain = "}, Case{"a wrong type", "[policy]\ngain = \"high\"\n"},
        Case{"a control rate out of range", "[control]\nhz = 0\n"}}) {
    SCOPED_TRACE(c.label);
    const fs::path file = folder.write("gaitd.toml", c.text);
    SlotProblems problems;
    zorl::log::Capture capture;
    auto next = reload_config(SlotChange{SlotChange::Reload{}}, running_section(), file, problems,
                              no_installed_set);
    EXPECT_FALSE(next);
    const auto errors =
        capture.with_message("reload: config will not parse; keeping what is running");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, zorl::log::Level::error);
    EXPECT_EQ(*errors[0].field("path"), file.string());
    EXPECT_NE(errors[0].field("error")->find(file.string()), std::string::npos);
  }
}

TEST(ReloadConfig, ReloadChecksTheOverridesOfTheFile) {
  ::testing::TempFolder folder{"policy-reload"};
  const fs::path missing = folder / "missing.onnx";
  const fs::path file =
      folder.write("gaitd.toml", "[policy]\nstand = \"" + missing.string() + "\"\n");
  SlotProblems problems;
  auto next = reload_config(SlotChange{SlotChange::Reload{}}, running_section(), file, problems,
                            no_installed_set);
  ASSERT_TRUE(next);
  // The override is dropped, and the running "/m/stand.onnx" does not come back in its place. The
  // reason is kept under the slot, next to a result that is otherwise usable.
  EXPECT_FALSE(next->stand) << "an override that will not load falls back to the default";
  ASSERT_TRUE(problems.find(SlotId::stand));
  EXPECT_TRUE(problems.find(SlotId::stand)->starts_with("reading "))
      << *problems.find(SlotId::stand);
}

TEST(ReloadConfig, ReloadKeepsTheRunningModeAndTakesThePolicySectionAlone) {
  ::testing::TempFolder folder{"policy-reload"};
  // Everything beside [policy] differs from the defaults the daemon started
  // with; none of it may reach the result, which carries [policy] alone.
  const std::string other_sections =
      "[audio]\nenabled = false\ndevice = \"hw:9\"\n\n"
      "[theremin]\nenabled = true\nnear_m = 0.2\n\n";
  struct Case {
    const char* label;
    gaitd_params::Mode running;
    const char* file_mode;  // as written in the file; empty leaves it out
  };
  for (const Case& c : {Case{"walking, the file says roller", gaitd_params::Mode::walk, "roller"},
                        Case{"rolling, the file says walk", gaitd_params::Mode::roller, "walk"},
                        Case{"rolling, the file says nothing", gaitd_params::Mode::roller, ""}}) {
    SCOPED_TRACE(c.label);
    std::string policy = "[policy]\ngain = 150\nstand = \"none\"\nvoltage_adapt = false\n";
    // Without this line the file has no mode at all, and the running mode must survive that just
    // as it survives a file that disagrees.
    if (*c.file_mode != '\0') policy += "mode = \"" + std::string(c.file_mode) + "\"\n";
    const fs::path file = folder.write("gaitd.toml", other_sections + policy);
    gaitd_params::PolicyParams running = running_section();
    running.mode = c.running;
    SlotProblems problems;
    auto next =
        reload_config(SlotChange{SlotChange::Reload{}}, running, file, problems, no_installed_set);
    ASSERT_TRUE(next);
    // Starts from the defaults, so any path or the gain of 180 leaking in from the running section
    // would fail the comparison.
    gaitd_params::PolicyParams want;
    want.mode = c.running;
    want.gain = 150;
    want.stand = "none";
    want.voltage_adapt = false;
    EXPECT_EQ(*next, want);
  }
}

// The check opens the overridden models; set and reset leave that to the load,
// so an override that would not load stays, and no problem is recorded.
TEST(ReloadConfig, SetAndResetCheckNoSlot) {
  ::testing::TempFolder folder{"policy-reload"};
  const fs::path missing = folder / "missing.onnx";
  gaitd_params::PolicyParams running = running_section();
  running.stand = missing;
  for (const SlotChange& change : {SlotChange{SlotChange::Set{SlotId::sitstand, missing}},
                                   SlotChange{SlotChange::Reset{SlotId::walk}}}) {
    SCOPED_TRACE(change.text());
    SlotProblems problems;
    // The parameter file named here was never written, so set and reset must also do without
    // reading it.
    auto next = reload_config(change, running, folder / "gaitd.toml", problems, no_installed_set);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->stand, std::optional<fs::path>(missing));
    EXPECT_TRUE(problems.empty());
  }
}

}  // namespace
}  // namespace gaitd
