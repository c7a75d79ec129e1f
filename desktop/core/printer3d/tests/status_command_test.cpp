/*
 * Exercises `printer_status`, which answers a model's stored record and repairs it when a busy
 * phase has no running job behind it. The tests put raw text into status.json, call the command
 * through the fixture, and often compare the bytes left on disk as well, since a record that needs
 * no repair must not be rewritten. Each test binds an account and device before its first call.
 * `state` is shared with the command, so holding a job or poisoning a lock there steers the
 * answer.
 */
#include "corvane/printer3d/status_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corvane/printer3d/task_store.hpp"
#include "print_fixture.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;
using fixture::PrintCommands;

// Text that is not JSON gives a discarded value and no exception, so a refusal where a record was
// expected shows up as a failed comparison.
nlohmann::json parsed(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, false);
}

TEST_F(PrintCommands, ANewModelGetsItsFolderAndTheDefaultRecordWithoutAFile) {
  bind("a1", "d2");
  EXPECT_EQ(parsed(status("j3", 12)), default_status());
  EXPECT_TRUE(fs::is_directory(model("a1", "d2", "j3", 12)));
  EXPECT_TRUE(fs::is_empty(model("a1", "d2", "j3", 12)));

  // Another account signed in on the same box later has a tree of its own.
  bind("a9", "d2");
  EXPECT_EQ(outcome("printer_status",
                    R"({"request":{"scope":{"accountUuid":"a9","deviceId":"d2","jobId":"j3",)"
                    R"("modelVersion":12}}})"),
            default_status().dump());
  EXPECT_TRUE(fs::is_directory(model("a9", "d2", "j3", 12)));
  // Counts the direct children of the data folder: one tree for each of the two bindings.
  EXPECT_EQ(std::distance(fs::directory_iterator(data()), fs::directory_iterator()), 2);
}

TEST_F(PrintCommands, AStatusIsAnsweredAsStored) {
  bind("a1", "d2");
  // The keys are in alphabetical order because that is how the JSON library writes an object, so
  // the text survives being parsed and written again byte for byte.
  const std::string stored =
      R"({"downloadedBytes":2048,"faceCount":96,"meshHash":"m1","message":"模型已就绪，可在本机上色和切片",)"
      R"("outputs":[{"id":"model.stl","kind":"stl","name":"model.stl"}],"paintingRevision":3,)"
      R"("phase":"ready","sizeMm":80.5,"totalBytes":2048,"workerVersion":"1"})";
  write(model() / "status.json", stored);
  EXPECT_EQ(status(), stored);
  EXPECT_EQ(content(model() / "status.json"), stored);
}

// The repair replaces the phase and the message only. The byte count, the outputs and a partly
// downloaded model stay, and the repaired record is saved as well as answered.
TEST_F(PrintCommands, ABusyPhaseWithoutItsJobIsReportedAsInterrupted) {
  bind("a1", "d2");
  for (const char* phase : {"downloading", "preparing", "slicing"}) {
    SCOPED_TRACE(phase);
    write(model() / "status.json", std::string(R"({"downloadedBytes":512,"phase":")") + phase +
                                       R"(","message":"忙","outputs":[{"id":"a.gcode"}]})");
    write(model() / "model.glb.part", "partial");
    const auto expected =
        parsed(std::string(R"({"downloadedBytes":512,"phase":"failed","message":")") + interrupted +
               R"(","outputs":[{"id":"a.gcode"}]})");
    EXPECT_EQ(parsed(status()), expected);
    EXPECT_EQ(parsed(content(model() / "status.json")), expected);
    EXPECT_EQ(content(model() / "model.glb.part"), "partial");
  }
}

TEST_F(PrintCommands, ABusyPhaseIsCurrentOnlyWhileItsOwnJobRuns) {
  bind("a1", "d2");
  const std::string downloading =
      R"({"downloadedBytes":4096,"phase":"downloading","totalBytes":null})";
  write(model() / "status.json", downloading);
  {
    // The key has to name the very model that `status()` asks about. The job ends with the
    // enclosing block, after which the same record counts as interrupted.
    auto job = begin_local_job(state, job_key({"a1", "d2", "j3", 7}));
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(status(), downloading);
    EXPECT_EQ(content(model() / "status.json"), downloading);

    // Only one job runs at a time, so another model's slicing is over.
    write(model("a1", "d2", "j3", 8) / "status.json", R"({"phase":"slicing"})");
    EXPECT_EQ(parsed(status("j3", 8)).at("phase"), "failed");
  }
  EXPECT_EQ(parsed(status()).at("message"), interrupted);
}

// A busy word counts only as the `phase` of an object, so an array or a bare string holding one is
// no busy record.
TEST_F(PrintCommands, RecordsThatAreNotBusyOrNotObjectsAreLeftAlone) {
  bind("a1", "d2");
  for (const char* stored :
       {R"({"phase":"ready"})", R"({"phase":"complete","outputs":[]})", R"({"phase":"failed"})",
        R"({"phase":"idle"})", R"({"phase":7})", R"({"message":"no phase"})", R"(["downloading"])",
        R"("slicing")", "null"}) {
    SCOPED_TRACE(stored);
    write(model() / "status.json", stored);
    // The answer is the record written out again, while the file keeps its own bytes.
    EXPECT_EQ(status(), parsed(stored).dump());
    EXPECT_EQ(content(model() / "status.json"), stored);
  }
}

TEST_F(PrintCommands, AStatusThatCannotBeReadShowsAsIdleAndIsKept) {
  bind("a1", "d2");
  // The text around the padding takes 26 bytes, 24 before it and 2 after, so the file is exactly
  // as long as the limit and must still be read.
  const auto exactly =
      std::string(R"({"phase":"ready","pad":")") + std::string(json_file_limit - 26, 'x') + "\"}";
  ASSERT_EQ(exactly.size(), json_file_limit);
  write(model() / "status.json", exactly);
  EXPECT_EQ(parsed(status()).at("phase"), "ready");

  // One space too many, an object cut short and an empty file. The cut one mentions downloading,
  // yet is shown as idle and not repaired, since it cannot be parsed.
  for (const std::string& damaged :
       {exactly + " ", std::string("{\"phase\":\"downloading\""), std::string()}) {
    write(model() / "status.json", damaged);
    EXPECT_EQ(parsed(status()), default_status());
    EXPECT_EQ(content(model() / "status.json"), damaged);
  }
}

// The failures pile up without being undone, so each later answer also shows which check comes
// first.
TEST_F(PrintCommands, FolderAndLockFailuresReachThePage) {
  bind("a1", "d2");
  write(model() / "status.json", R"({"phase":"slicing"})");
  // The repair cannot be saved: a folder stands where its temporary file goes.
  fs::create_directories(model() / "status.json.tmp");
  EXPECT_EQ(status(), file_not_written);
  EXPECT_EQ(content(model() / "status.json"), R"({"phase":"slicing"})");

  // The parent of the version folder is now a plain file, so no folder can be created below it.
  write(model("a1", "d2", "j4", 1).parent_path(), "a file where the job's folder goes");
  EXPECT_EQ(status("j4", 1), model_dir_not_created);

  state->jobs.poison();
  EXPECT_EQ(status(), state_broken);
  EXPECT_EQ(content(model() / "status.json"), R"({"phase":"slicing"})");

  // The jobs are still poisoned here, so this answer means that the data folder is looked up
  // before them.
  harness.fakes.folders.failures.set("data_dir", "no folder");
  EXPECT_EQ(status(), data_dir_unknown);
}

TEST_F(PrintCommands, ASignOutOrSignInRefusesTheNextCallOfABoundPage) {
  platform::ManagedStates states;
  // `forget_account_binding` gets only `states`, so the state has to be registered there for it to
  // be reached.
  ASSERT_TRUE(states.manage(state));
  bind("a1", "d2");
  ASSERT_EQ(parsed(status()).at("phase"), "idle");
  forget_account_binding(states);
  EXPECT_EQ(status(), binding_changed);
  // The binding is still forgotten, so a broken lock is reported ahead of the changed binding.
  state->preparation.poison();
  EXPECT_EQ(status(), state_broken);
}

}  // namespace
}  // namespace corvane::printer3d
