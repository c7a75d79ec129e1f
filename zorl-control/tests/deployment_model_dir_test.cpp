/*
 * Builds a small model directory in a temporary folder, damages one document at a time and checks
 * the exact error text that load_model_dir gives back. The fixture starts each test from a
 * matching model file, manifest and contract, so a failure comes from what the test itself
 * changed. Loading goes through the contract, the manifest, the model bytes and then the optional
 * runtime command ranges and execution profile, and several tests depend on that order to tell
 * which document is reported. The digest helpers are checked first against fixed values, since the
 * fixture uses the same digest function to write its manifest.
 */
#include "zorl_control/deployment/deployment_model_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "json/writer.hpp"
#include "testing/deployment_documents.hpp"
#include "testing/temp_folder.hpp"
#include "zorl_control/deployment/deployment_digest.hpp"

namespace zorl_control::deployment {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// The explicit length of 16 keeps the zero byte and the text after it. Built from the literal
// alone, the string would end after "onnx", and the tests would no longer cover a model file that
// holds a zero byte.
const std::string kModelBytes = std::string("onnx\0model bytes", 16);

// A model directory in a fresh temporary folder: the model file, its
// manifest and a walk contract, all matching.
class ModelDir : public ::testing::Test {
 protected:
  // Neither optional document is written here, so a test that wants runtime ranges or a profile
  // has to add the file itself.
  void SetUp() override {
    write("policy.onnx", kModelBytes);
    write_manifest(R"("Mjlab-Velocity-Rough-Backlash-Quillet")");
    write_contract({});
  }

  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next load. An existing file is truncated, which lets a test replace a document by
    // writing it again.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  void write_contract(const Edits& edits) {
    write("deployment-contract.json", json::to_string(walk_contract(edits)));
  }
  // task_json is pasted in as raw JSON, so a string task needs its own quotes and a number can be
  // passed as it is. An empty task_json leaves the member out instead of writing an empty task.
  void write_manifest(const std::string& task_json, const std::string& digest = digest_text()) {
    write("manifest.json", R"({"exported_by": "trainer", "onnx_sha256": ")" + digest + "\"" +
                               (task_json.empty() ? "" : R"(, "task": )" + task_json) + "}");
  }
  static std::string digest_text() { return sha256_digest_text(kModelBytes); }
  fs::path model() const { return dir_ / "policy.onnx"; }
  std::string path_of(const std::string& name) const { return (dir_ / name).string(); }

  // The fatal assertion leaves only this helper, not the calling test, so later checks in that
  // test still run. The comparison is on the whole text, including any path in front.
  void expect_error(const std::string& expected) {
    auto contract = load_model_dir(model());
    ASSERT_FALSE(contract);
    EXPECT_EQ(contract.error().text, expected);
  }

  ::testing::TempFolder temp_{"model-dir"};
  // Initialised from temp_, so it must stay declared after it.
  const fs::path dir_ = temp_.path();
};

TEST(DeploymentDigest, LowercaseHexOfSha256) {
  EXPECT_EQ(sha256_digest_text(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_digest_text("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // More than one 64-byte block.
  EXPECT_EQ(sha256_digest_text(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
  // 0x00 and 0x0f show that leading zeros are kept: four bytes always give eight digits.
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_digest(bytes), "000fa0ff");
  EXPECT_EQ(hex_digest({}), "");
  std::string text = "ab";
  // Appends to the text it is given, so the "ab" already there stays in front.
  hex_digits_tail(bytes, text);
  EXPECT_EQ(text, "ab000fa0ff");
}

// With no optional documents in the folder, the head range is the contract's own -0.7 to 0.7 and
// no profile is set.
TEST_F(ModelDir, MatchingDocumentsGiveTheContract) {
  auto contract = load_model_dir(model());
  ASSERT_TRUE(contract) << contract.error().text;
  EXPECT_EQ(contract->slot, "walk");
  EXPECT_EQ(contract->command_ranges[RANGE_HEAD_POSE], (CommandRange{-0.7, 0.7}));
  EXPECT_FALSE(contract->runtime_profile);
}

// All of these mismatches share one message, including a manifest that is valid JSON but no
// object. Digest and task are both compared with letter case, so the uppercase form of the right
// digest is refused too.
TEST_F(ModelDir, DocumentsMustBelongToThisModelFile) {
  const std::string kNotThisModel = "model checksum or task differs from export manifest";
  std::string upper = digest_text();
  // The cast to unsigned char is needed because std::toupper is undefined for negative values.
  // Digits pass through unchanged.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    std::string manifest;  // the manifest.json text
  };
  const std::string task = R"("task": "Mjlab-Velocity-Rough-Backlash-Quillet")";
  const std::vector<Case> cases = {
      {"digest in uppercase", R"({"onnx_sha256": ")" + upper + "\", " + task + "}"},
      {"digest of another file",
       R"({"onnx_sha256": ")" + sha256_digest_text("other") + "\", " + task + "}"},
      {"digest missing", "{" + task + "}"},
      {"task in other letter case", R"({"onnx_sha256": ")" + digest_text() +
                                        R"(", "task": "mjlab-velocity-rough-backlash-quillet"})"},
      {"task missing", R"({"onnx_sha256": ")" + digest_text() + "\"}"},
      {"manifest not an object", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("manifest.json", c.manifest);
    expect_error(kNotThisModel);
  }
}

TEST_F(ModelDir, TasksCompareAsJsonValues) {
  // Missing on both sides counts as null = null; the contract then fails its own checks.
  write_manifest("");
  write_contract(kGenericAdapter + Edits{erase("task")});
  expect_error(path_of("deployment-contract.json") + ": missing task");

  // An integer never equals a number written with a fraction.
  write_manifest("1");
  write_contract(kGenericAdapter + Edits{set("task", "1.0")});
  expect_error("model checksum or task differs from export manifest");

  // Now both sides hold 1.0 and compare equal, so loading gets past the manifest check and stops
  // at the contract, which does not take a number as its task.
  write_manifest("1.0");
  expect_error(path_of("deployment-contract.json") + ": missing task");
}

// Files are removed in the reverse of the order in which they are opened, and earlier ones are not
// restored. The reported file therefore moves from the model to the manifest and then to the
// contract, although the later files are missing as well.
TEST_F(ModelDir, DocumentsAreOpenedInOrder) {
  const std::string kMissing = "No such file or directory";
  fs::remove(model());
  // The model file is read only after both documents.
  expect_error(kMissing);  // the model's own error carries no path
  fs::remove(dir_ / "manifest.json");
  expect_error(path_of("manifest.json") + ": " + kMissing);
  fs::remove(dir_ / "deployment-contract.json");
  expect_error(path_of("deployment-contract.json") + ": " + kMissing);
}

TEST_F(ModelDir, UnreadableOrMalformedDocuments) {
  // The object ends at column 20, a space follows, and the stray x is column 22.
  write("manifest.json", R"({"onnx_sha256": "x"} x)");
  expect_error(path_of("manifest.json") + ": trailing characters at line 1 column 22");

  // The manifest is still malformed from the step above, yet the contract is the one reported,
  // because it is parsed first.
  write("deployment-contract.json", "");
  expect_error(path_of("deployment-contract.json") +
               ": EOF while parsing a value at line 1 column 0");

  // The file has to go first, since a directory cannot be created under a name that a file already
  // holds.
  fs::remove(dir_ / "deployment-contract.json");
  fs::create_directory(dir_ / "deployment-contract.json");
  expect_error(path_of("deployment-contract.json") + ": Is a directory");
}

TEST_F(ModelDir, ContractErrorsNameTheContract) {
  write_contract({set("onnx_metadata.joint_names", R"("left_hip_yaw")")});
  expect_error(path_of("deployment-contract.json") + ": policy joint order mismatch");
}

// An empty parent_path() cannot decide this: for "/" it is "/" itself, and for a bare file name it
// is empty although that name must load, as the next test shows.
TEST(ModelDirPath, ModelNeedsADirectory) {
  for (const char* path : {"", "/"}) {
    auto contract = load_model_dir(path);
    ASSERT_FALSE(contract) << path;
    EXPECT_EQ(contract.error().text, "model has no directory") << path;
  }
}

TEST_F(ModelDir, BareFileNameLooksInTheCurrentDirectory) {
  // The current directory belongs to the whole process. Both loads run and their results are kept
  // before it is restored, so a failing assertion cannot leave later tests inside a folder that is
  // about to be deleted.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  auto found = load_model_dir("policy.onnx");
  fs::remove("manifest.json");
  auto missing = load_model_dir("policy.onnx");
  fs::current_path(before);

  EXPECT_TRUE(found) << found.error().text;
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "manifest.json: No such file or directory");
}

TEST_F(ModelDir, RuntimeCommandRangesApplyAfterTheContract) {
  const std::string runtime_path = path_of("deployment-runtime.json");
  auto runtime = [&](const std::string& digest, const std::string& commands) {
    write("deployment-runtime.json",
          R"({"schema": "quillet-runtime-commands/v1", "model_sha256": ")" + digest +
              R"(", "commands": )" + commands + "}");
  };

  // Narrows the head range from 0.7 to 0.2. The body range is not mentioned and keeps the
  // contract's 0.01.
  runtime(digest_text(), R"({"head_pose": [[-0.2, 0.2], [-0.2, 0.2], [-0.2, 0.2], [-0.2, 0.2]]})");
  auto contract = load_model_dir(model());
  ASSERT_TRUE(contract) << contract.error().text;
  EXPECT_EQ(contract->command_ranges[RANGE_HEAD_POSE], (CommandRange{-0.2, 0.2}));
  EXPECT_EQ(contract->command_ranges[RANGE_BODY_POSE], (CommandRange{-0.01, 0.01}));

  runtime(sha256_digest_text("another model"), "{}");
  expect_error(runtime_path + ": runtime command ranges belong to another model");

  runtime(digest_text(), R"({"body_pose": [[0, 0], [0, 0], [0, 0], [0, 0], [0, 0]]})");
  expect_error(runtime_path + ": runtime command dimension mismatch");

  runtime(digest_text(), R"({"head_pose": [[-1, 1], [0.2, 0.1], [-1, 1], [-1, 1]]})");
  expect_error(runtime_path + ": invalid runtime command range");

  write_contract(
      {set("observations.terms.head_command",
           R"({"func": {"callable": "q.zero_command_padding"}, "params": {"dim": 4}})")});
  // The member counts as present even when it is null, so a padded head refuses it.
  runtime(digest_text(), R"({"head_pose": null})");
  expect_error(runtime_path + ": runtime command ranges cannot override zero padding");

  write("deployment-runtime.json", "{");
  expect_error(runtime_path + ": EOF while parsing an object at line 1 column 1");
}

TEST_F(ModelDir, ExecutionProfileIsReadStrictlyAndChecked) {
  const std::string execution_path = path_of("deployment-execution.json");
  auto profile = [&](const std::string& extra, const std::string& scale) {
    write("deployment-execution.json",
          R"({"schema": "quillet-runtime-execution/v1", "model_sha256": ")" + digest_text() +
              R"(", "mode": "uniform", "action_scale": )" + scale +
              R"(, "head_lowpass": 1.0, "legs_lowpass": 0.5)" + extra + "}");
  };

  write_contract(kVelStandUnfiltered);
  write_manifest(R"("Mjlab-VelStand-Rough-Backlash-Quillet")");
  profile("", "0.1");
  auto contract = load_model_dir(model());
  ASSERT_TRUE(contract) << contract.error().text;
  ASSERT_TRUE(contract->runtime_profile);
  EXPECT_EQ(contract->runtime_profile->action_scale, 0.1);
  EXPECT_EQ(contract->runtime_profile->legs_lowpass, 0.5);

  // The unknown field is refused although every known one is valid. Only the start of the message
  // is compared, as the rest lists the other fields and the position.
  profile(R"(, "comment": "tuned by hand")", "1");
  auto extra = load_model_dir(model());
  ASSERT_FALSE(extra);
  EXPECT_TRUE(extra.error().text.starts_with(execution_path +
                                             ": unknown field `comment`, expected one of `schema`"))
      << extra.error().text;

  profile("", "2.01");
  expect_error(execution_path + ": invalid uniform action scale or target filter coefficients");

  write("deployment-execution.json", "");
  expect_error(execution_path + ": EOF while parsing a value at line 1 column 0");

  // An optional document may be absent, but a directory under its name is an error and not the
  // same as absent.
  fs::remove(dir_ / "deployment-execution.json");
  fs::create_directory(dir_ / "deployment-execution.json");
  expect_error(execution_path + ": Is a directory");
  // Clears the name so that the next profile can be written as a file.
  fs::remove(dir_ / "deployment-execution.json");

  write_contract(kGroundPick);
  write_manifest(R"("Mjlab-GroundPick-Flat-Backlash-Quillet")");
  profile("", "1");
  expect_error(execution_path +
               ": uniform runtime profile requires the unfiltered scale-1 VelStand rough contract");
}

}  // namespace
}  // namespace zorl_control::deployment
