#pragma once
// Model files for the slot, loader and mode tests: one generated policy copied
// where a test wants it, optionally as a model directory with a contract and
// export manifest, and a policy section that points nowhere near /opt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gaitd_params/policy.hpp"
#include "gaitd_params/slot_id.hpp"
#include "testing/deployment_documents.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "zorl_control/policy/ort_runtime.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace zorl_control::policy::fixtures {

namespace fs = std::filesystem;

// Resolutions in tests never look at the machine's installed set.
inline const InstalledSetReader NO_INSTALLED_SET = [] {
  return std::optional<gaitd_params::SetManifest>();
};

class ModelFiles : public ::testing::Test {
 public:
  // Walk at `walk`, every other slot and skill off, so nothing is looked up
  // in the installed set.
  static gaitd_params::PolicyParams offline(const fs::path& walk) {
    gaitd_params::PolicyParams params;
    params.walk = walk;
    using gaitd_params::SlotId;
    for (SlotId slot : {SlotId::sitstand, SlotId::ground_pick, SlotId::kick_left,
                        SlotId::kick_right, SlotId::roulade}) {
      params.set_slot(slot, fs::path("none"));
    }
    return params;
  }

 protected:
  void SetUp() override {
    const auto& loadable = ort_loadable();
    ASSERT_TRUE(loadable) << loadable.error().text;
    ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
    layout.constant_action = 0.0f;
    auto made = ::testing::make_interface_model(dir_.path(), "source.onnx", layout);
    ASSERT_TRUE(made) << made.error().text;
    source_ = *made;
  }

  // The generated model at `name` (folders created).
  fs::path model(const std::string& name) const {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    fs::copy_file(source_, path, fs::copy_options::overwrite_existing);
    return path;
  }

  // `folder`/policy.onnx with the walk contract changed by `edits` and an
  // export manifest that matches both.
  fs::path contracted(const std::string& folder, const deployment::fixtures::Edits& edits = {}) {
    const fs::path path = model(folder + "/policy.onnx");
    deployment::fixtures::write_model_documents(path, deployment::fixtures::walk_contract(edits));
    return path;
  }

  ::testing::TempFolder dir_{"policy-slots"};
  fs::path source_;
};

}  // namespace zorl_control::policy::fixtures
