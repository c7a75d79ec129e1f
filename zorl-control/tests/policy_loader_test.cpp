// Building controllers at once and on the "policy-load" thread, with the real
// runtime and generated models.
#include "zorl_control/policy/policy_loader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "json/writer.hpp"
#include "policy_slots_fixtures.hpp"
#include "zorl/log.hpp"

namespace zorl_control::policy {
namespace {

namespace fs = std::filesystem;
using gaitd_params::PolicyParams;
using gaitd_params::ResolvedPolicyParams;

// The thread is real; its answer comes when the models are open.
void poll_until_answered(PolicyLoad& load) {
  // The deadline uses the steady clock, so a change of wall time can't stretch or cut it, and a
  // loader that hangs fails the test after a minute rather than blocking the run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!load.result && std::chrono::steady_clock::now() < give_up) {
    poll_loader(load);
    // The result is checked again after the poll, so a fresh answer ends the loop without one more
    // sleep.
    if (!load.result) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(load.result) << "no answer from the loader thread";
}

// Adds nothing to ModelFiles; it gives the suite its name, while the model helpers and the folder
// come from the shared fixture.
class PolicyLoader : public fixtures::ModelFiles {};

// A disabled policy is a success with an empty controller, not an error. The walk model does exist
// here, so the flag alone accounts for the missing controller.
TEST_F(PolicyLoader, DisabledPoliciesGiveNoController) {
  PolicyParams params = offline(model("walk.onnx"));
  params.enabled = false;
  // The capture must exist before the build, because the expected lines are logged during that
  // call.
  zorl::log::Capture capture;

  BuildResult built = build_controller(params.resolve_with_manifest(std::nullopt), false);

  // BuildResult has two layers: the outer one tells whether building failed, the inner one whether
  // there is a controller. Both must be tested before the controller is used.
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_FALSE(*built);
  const auto lines = capture.with_message("policy disabled; holding the startup pose");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, zorl::log::Level::warn);
  EXPECT_TRUE(capture.with_message("policy loaded").empty());
}

TEST_F(PolicyLoader, LoadsTheSlotsAndDescribesTheirModels) {
  PolicyParams params = offline(contracted("walk"));
  const fs::path stand = model("stand.onnx");
  params.stand = stand;
  // The resolved parameters are kept in a variable because the controller's tuning, the log fields
  // and the model paths are compared with them below.
  ResolvedPolicyParams resolved = params.resolve_with_manifest(std::nullopt);
  zorl::log::Capture capture;

  BuildResult built = build_controller(resolved, false);

  ASSERT_TRUE(built) << built.error().text();
  ASSERT_TRUE(*built);
  const PolicyController& controller = **built;
  // With a stand model loaded, walk mode and no limp fall, the set is not walk-only, so stand
  // remains available below the threshold speed.
  EXPECT_TRUE(controller.policies().has_stand());
  EXPECT_FALSE(controller.policies().walk_only());
  EXPECT_EQ(controller.policies().stand_threshold(), 0.05);
  EXPECT_EQ(controller.tuning().gain, resolved.gain);
  EXPECT_EQ(controller.tuning().action_scale, resolved.action_scale);

  const auto lines = capture.with_message("policy loaded");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("mode"), "walk");
  EXPECT_EQ(lines[0].field("walk"), resolved.walk.string());
  EXPECT_EQ(lines[0].field("stand"), stand.string());
  // Log fields are read back as text, so the booleans are compared with the word "false".
  EXPECT_EQ(lines[0].field("kicks"), "false");
  EXPECT_EQ(lines[0].field("limp_fall"), "false");

  const json::Object& description = controller.models_description()->as_object();
  const json::Value* walk = description.find("walk");
  ASSERT_TRUE(walk && walk->is_object());
  EXPECT_EQ(walk->as_object().find("path")->as_string(), resolved.walk.string());
  EXPECT_EQ(walk->as_object().find("task")->as_string(), "Mjlab-Velocity-Rough-Backlash-Quillet");
  EXPECT_EQ(description.find("stand")->as_object().find("path")->as_string(), stand.string());
  // An empty slot must still have its key: find() gives a pointer that is dereferenced here, so
  // null as a value is different from a key that is absent.
  EXPECT_TRUE(description.find("sitstand")->is_null());
  EXPECT_TRUE(description.find("ground_pick")->is_null());
  // Skills without a model are described as null under their names.
  for (const gaitd_params::SkillDef& skill : resolved.skills) {
    // This has to be an ASSERT, since the next line dereferences the pointer. The skill name is
    // printed to tell which turn of the loop failed.
    ASSERT_NE(description.find(skill.name), nullptr) << skill.name;
    EXPECT_TRUE(description.find(skill.name)->is_null()) << skill.name;
  }
}

// JSON cannot carry such a path; the robot keeps its policy all the same.
TEST_F(PolicyLoader, ModelPathThatIsNotUtf8IsDescribedAsNull) {
  // In UTF-8 the byte E9 opens a three-byte sequence, but a slash follows it instead of a
  // continuation byte, so the path is invalid. The slash also ends the hex escape, as it is not a
  // hex digit.
  const fs::path walk = model("caf\xe9/walk.onnx");
  zorl::log::Capture capture;

  BuildResult built = build_controller(offline(walk).resolve_with_manifest(std::nullopt), false);

  ASSERT_TRUE(built && *built);
  // The whole walk entry becomes null, not just its path, while the controller itself is still
  // built.
  EXPECT_TRUE((*built)->models_description()->as_object().find("walk")->is_null());
  const auto lines = capture.with_message("model identity cannot be described");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("error"), "path contains invalid UTF-8 characters");
}

// Stand is loaded in each case, so a walk-only result comes from the mode or the limp-fall flag
// and not from a missing model.
TEST_F(PolicyLoader, RollerModeAndLimpFallKeepStandFromTakingOverBySpeed) {
  PolicyParams params = offline(model("walk.onnx"));
  params.stand = model("stand.onnx");
  struct Case {
    gaitd_params::Mode mode;
    bool limp_fall;
    bool walk_only;
  };
  // Walk mode without limp fall leaves stand in play; turning on limp fall or changing to roller
  // mode is each enough to make the set walk-only.
  for (const Case& c :
       {Case{gaitd_params::Mode::walk, false, false}, Case{gaitd_params::Mode::walk, true, true},
        Case{gaitd_params::Mode::roller, false, true}}) {
    // Resolved afresh for each case, so the mode set on the next line does not carry over to the
    // following one.
    ResolvedPolicyParams resolved = params.resolve_with_manifest(std::nullopt);
    resolved.mode = c.mode;
    BuildResult built = build_controller(resolved, c.limp_fall);
    ASSERT_TRUE(built && *built);
    EXPECT_EQ((*built)->policies().walk_only(), c.walk_only)
        << "limp_fall " << c.limp_fall << " roller " << (c.mode == gaitd_params::Mode::roller);
  }
}

// load_or_hold turns a failed build into an empty controller, one error line in the log and the
// same text in the error cell, so a reader of the cell sees what the log says.
TEST_F(PolicyLoader, MissingWalkHoldsThePoseAndPublishesTheLoadError) {
  const fs::path missing = dir_ / "missing" / "walk.onnx";
  PolicyCells cells;
  zorl::log::Capture capture;

  auto controller =
      load_or_hold(offline(missing).resolve_with_manifest(std::nullopt), false, cells);

  EXPECT_FALSE(controller);
  const auto lines = capture.with_message("policy unavailable; holding the pose");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, zorl::log::Level::error);
  const std::string error = lines[0].field("error").value_or("");
  // Only the start is compared, because the words after the path give the reason for the failed
  // read.
  EXPECT_TRUE(error.starts_with("reading " + missing.string() + ": ")) << error;
  ASSERT_TRUE(cells.last_policy_error.load());
  EXPECT_EQ(*cells.last_policy_error.load(), error);
}

// The counterpart of the failing load: the cell starts empty and must still be empty after a
// success, so a filled cell does mean a failure.
TEST_F(PolicyLoader, GoodLoadLeavesTheErrorCellAlone) {
  PolicyCells cells;
  auto controller =
      load_or_hold(offline(model("walk.onnx")).resolve_with_manifest(std::nullopt), false, cells);
  EXPECT_TRUE(controller);
  EXPECT_FALSE(cells.last_policy_error.load());
}

TEST_F(PolicyLoader, SideThreadHandsOverTheController) {
  auto load =
      PolicyLoad::start(offline(model("walk.onnx")).resolve_with_manifest(std::nullopt), true);
  ASSERT_TRUE(load) << load.error().text;

  poll_until_answered(*load);

  // Three layers are opened here: result is empty until an answer arrives, the answer is a value
  // or an error text, and the value may still hold no controller.
  ASSERT_TRUE(*load->result) << load->result->error();
  ASSERT_TRUE(**load->result);
  // Limp fall was passed to start() as true, and build_controller gives a walk-only set for that
  // flag, so the side thread must show the same.
  EXPECT_TRUE((**load->result)->policies().walk_only());
}

TEST_F(PolicyLoader, SideThreadSendsTheErrorText) {
  const fs::path missing = dir_ / "nowhere.onnx";
  auto load = PolicyLoad::start(offline(missing).resolve_with_manifest(std::nullopt), false);
  ASSERT_TRUE(load) << load.error().text;

  poll_until_answered(*load);

  ASSERT_FALSE(*load->result);
  // Across the thread the error is already plain text, so it is compared directly, without the
  // text() call that a BuildResult error needs.
  EXPECT_TRUE(load->result->error().starts_with("reading " + missing.string() + ": "))
      << load->result->error();
}

TEST(PolicyLoaderChannel, ThreadThatEndsWithoutSendingIsReported) {
  auto [sender, receiver] = loader_channel();
  PolicyLoad load{.loader = std::move(receiver)};

  // The sender is still held by this scope, so an empty channel means "not yet" and the poll
  // returns at once without a result.
  poll_loader(load);
  EXPECT_FALSE(load.result) << "nothing is known while the thread runs";

  // The lambda owns the sender and does nothing with it, so the sender is destroyed unsent along
  // with the thread. Joining first makes the next poll see a closed channel rather than race with
  // the thread.
  std::thread([dropped = std::move(sender)] {}).join();
  poll_loader(load);

  ASSERT_TRUE(load.result);
  ASSERT_FALSE(*load.result);
  EXPECT_EQ(load.result->error(), "the policy loading thread ended without a result");
}

TEST(PolicyLoaderChannel, OneAnswerIsTakenOnceAndKept) {
  auto [sender, receiver] = loader_channel();
  PolicyLoad load{.loader = std::move(receiver)};

  // Both answers are sent and the thread is gone before the first poll. The poll must still
  // deliver the waiting answer, and the earlier one, instead of reporting a lost thread.
  std::thread([s = std::move(sender)]() mutable {
    s.send(std::unexpected(std::string("first")));
    s.send(std::unexpected(std::string("second")));
  }).join();
  poll_loader(load);
  ASSERT_TRUE(load.result);
  EXPECT_EQ(load.result->error(), "first");

  // Polling again keeps what arrived rather than reporting a lost thread.
  poll_loader(load);
  EXPECT_EQ(load.result->error(), "first");
}

}  // namespace
}  // namespace zorl_control::policy
