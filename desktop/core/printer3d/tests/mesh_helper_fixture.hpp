#pragma once
// The fake mesh helper installed into a temporary resource folder, in the
// program form or the interpreter form, with the script it follows.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "corvane/testing/temp_dir.hpp"

namespace corvane::printer3d::fixture {

class InstalledHelper {
 public:
  // `folder` is the resource folder; the helper goes to its "printer-worker".
  explicit InstalledHelper(std::filesystem::path folder) : worker_(folder / "printer-worker") {}

  void install_program() { install("corvane-printer-worker.exe"); }
  void install_interpreter() {
    install("python.exe");
    std::filesystem::create_directories(worker_ / "app");
    std::ofstream(worker_ / "app" / "worker.py") << "# the helper's script\n";
  }
  // What the helper does for each action (see the fake helper's own notes).
  void script(const nlohmann::json& steps) const {
    std::ofstream(worker_ / "fake-helper-script.json") << steps.dump();
  }
  const std::filesystem::path& worker() const { return worker_; }

 private:
  void install(const char* name) {
    std::filesystem::create_directories(worker_);
    std::filesystem::copy_file(CORVANE_FAKE_MESH_HELPER, worker_ / name,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(::chmod((worker_ / name).c_str(), 0755), 0);
  }
  std::filesystem::path worker_;
};

}  // namespace corvane::printer3d::fixture
