/*
 * Runs `printer_slice` against a scripted helper and checks what is recorded, what the helper is
 * sent and which requests are refused. The `Slicing` fixture starts each test from a ready model
 * with an installed slicer and a stored painting. An accepted slice answers at once with the phase
 * slicing, while the helper's work goes on in `tasks` and holds the only job. `tasks.settle()`
 * therefore has to come before a test reads the final record or starts another slice.
 */
#include "corvane/printer3d/slicing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corvane/printer3d/painting.hpp"
#include "corvane/printer3d/task_store.hpp"
#include "print_fixture.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;

// The outputs a model has before its first slice; slicing must keep them and add its own behind
// them.
const nlohmann::json prepared_outputs =
    nlohmann::json::parse(R"([{"id":"model.stl","kind":"stl","name":"model.stl"}])");

// The hash h1 and revision 3 stored here are the ones `fresh()` names, so the two have to change
// together. The status is checked with EXPECT because fatal assertions cannot be used in a
// constructor.
struct Slicing : fixture::PrintCommands {
  Slicing() {
    bind("a1", "d2");
    helper.install_program();
    slicer = install_slicer();
    write(model() / painting_file, R"({"mesh_hash":"h1","revision":3})");
    EXPECT_TRUE(write_status(model(), {{"phase", "ready"}, {"outputs", prepared_outputs}}));
  }
  // A request naming the stored painting, and `more` members.
  static std::string fresh(const std::string& more = "") {
    return R"("meshHash":"h1","paintingRevision":3)" + (more.empty() ? "" : "," + more);
  }
  // Returns the raw answer, which is JSON for an accepted slice and plain text for a refusal; the
  // caller decides whether to parse it.
  std::string slice(const std::string& members = fresh(R"("sizeMm":80)")) {
    return on_model("printer_slice", members);
  }
  // The answer stays in force until it is replaced: the first test slices twice on one script.
  void slice_answers(const nlohmann::json& result) const {
    helper.script({{"slice", {{"result", result}}}});
  }
  // Reads the stored record directly, because `printer_status` may itself rewrite a busy phase.
  nlohmann::json recorded() { return read_status(model()); }
  // The job begun as a probe is a temporary that ends with the statement, so asking does not leave
  // the slot taken.
  bool job_free() { return begin_local_job(state, "probe").has_value(); }

  fs::path slicer;
};

TEST_F(Slicing, ASliceIsRecordedAtOnceAndFinishedByTheHelperInTheBackground) {
  const auto made = nlohmann::json::parse(
      R"([{"id":"out/a.gcode","name":"a.gcode","kind":"gcode"},{"id":"out/a.3mf","name":"a.3mf"}])");
  slice_answers({{"ok", true}, {"value", {{"outputs", made}, {"seconds", 12}}}});
  // The gate keeps the helper from starting, which gives the test time to look at the state in
  // between. `gated` lives only in this test body, so the slices made here are settled before it
  // ends.
  fixture::GatedProcesses gated(processes);
  helper_processes = &gated;

  const auto started = nlohmann::json::parse(slice(fresh(R"("sizeMm":80,"printerId":"kobra3")")));
  EXPECT_EQ(started.at("phase"), "slicing");
  EXPECT_EQ(started.at("message"), "正在 Windows 本机切片，请保持应用运行");
  EXPECT_EQ(started.at("sizeMm"), 80.0);
  EXPECT_EQ(started.at("outputs"), prepared_outputs);
  // The job is held while the helper is yet to start.
  EXPECT_EQ(slice(), job_busy);
  // The phase stays slicing, and is not turned into an interruption, because the job behind it is
  // still held.
  EXPECT_EQ(nlohmann::json::parse(status()).at("phase"), "slicing");
  gated.gate.open();
  tasks.settle();

  const auto sent = content(model() / "helper-request.json");
  // The request gave the size as the integer 80. The JSON comparison below treats 80 and 80.0 as
  // equal, so only this look at the text shows that a floating point number was written.
  EXPECT_NE(sent.find(R"("sizeMm":80.0)"), std::string::npos) << sent;
  EXPECT_EQ(nlohmann::json::parse(sent), (nlohmann::json{{"action", "slice"},
                                                         {"slicer", slicer.string()},
                                                         {"configFolder", data().string()},
                                                         {"meshHash", "h1"},
                                                         {"paintingRevision", 3},
                                                         {"sizeMm", 80.0},
                                                         {"usePainting", false},
                                                         {"printerId", "kobra3"},
                                                         {"folder", model().string()}}));
  const auto done = recorded();
  EXPECT_EQ(done.at("phase"), "complete");
  EXPECT_EQ(done.at("message"), "切片完成，请检查打印文件后使用");
  auto expected = prepared_outputs;
  for (const auto& output : made) expected.push_back(output);
  EXPECT_EQ(done.at("outputs"), expected);
  EXPECT_TRUE(job_free());

  // A second slice adds its outputs after the first's; one without outputs keeps the list.
  EXPECT_EQ(nlohmann::json::parse(slice(fresh(R"("sizeMm":5,"usePainting":true)"))).at("phase"),
            "slicing");
  tasks.settle();
  // The same ids are appended again without being merged: one prepared output and two from each
  // slice make five.
  for (const auto& output : made) expected.push_back(output);
  EXPECT_EQ(recorded().at("outputs"), expected);
  EXPECT_EQ(nlohmann::json::parse(content(model() / "helper-request.json")).at("usePainting"),
            true);
  slice_answers({{"ok", true}, {"value", {{"seconds", 3}}}});
  slice();
  tasks.settle();
  EXPECT_EQ(recorded().at("phase"), "complete");
  EXPECT_EQ(recorded().at("outputs"), expected);
}

// The helper's error text becomes the message unchanged, the earlier outputs survive, and the job
// is given back.
TEST_F(Slicing, AFailedSliceIsRecordedWithTheHelpersText) {
  slice_answers({{"ok", false}, {"error", "切片器未能生成文件"}});
  EXPECT_EQ(nlohmann::json::parse(slice()).at("phase"), "slicing");
  tasks.settle();
  EXPECT_EQ(recorded().at("phase"), "failed");
  EXPECT_EQ(recorded().at("message"), "切片器未能生成文件");
  EXPECT_EQ(recorded().at("outputs"), prepared_outputs);
  EXPECT_TRUE(job_free());
}

TEST_F(Slicing, TheRequestIsCheckedInOrderBeforeAnyJob) {
  const struct {
    std::string name;
    std::string members;
    std::string text;
  } cases[] = {
      {"no size", fresh(), size_missing},
      {"just too small", fresh(R"("sizeMm":4.999)"), size_out_of_range},
      {"just too large", fresh(R"("sizeMm":1000.001)"), size_out_of_range},
      {"negative", fresh(R"("sizeMm":-80)"), size_out_of_range},
      {"stale before busy", R"("sizeMm":80)", painting_stale},
      {"busy", fresh(R"("sizeMm":80)"), job_busy},
  };
  // Held to the end of the test, so each refusal other than `job_busy` also shows that its check
  // comes before the job is asked for.
  auto other = begin_local_job(state, "a1:d2:j9:1");
  ASSERT_TRUE(other.has_value());
  for (const auto& c : cases) EXPECT_EQ(slice(c.members), c.text) << c.name;

  fs::remove(model() / painting_file);
  EXPECT_EQ(slice(), file_not_ready);
  {
    // `environment` is guarded by this mutex. The inner block gives the lock back before the next
    // slice, which looks for the slicer again.
    std::lock_guard lock(environment_mutex);
    environment.clear();
  }
  EXPECT_EQ(slice(fresh()), slicer_not_chosen);  // before the size is looked at
  // None of the refusals may touch the record or write a request for the helper.
  EXPECT_EQ(recorded().at("phase"), "ready");
  EXPECT_FALSE(fs::exists(model() / "helper-request.json"));
}

// Both bounds are inclusive: 5 and 1000 pass, where 4.999 and 1000.001 are refused above. Whole
// and decimal spellings count alike.
TEST_F(Slicing, TheBoundsOfTheSizeAreAccepted) {
  for (const char* size : {"5", "1000", "5.0", "999.999"}) {
    EXPECT_EQ(nlohmann::json::parse(slice(fresh(std::string(R"("sizeMm":)") + size))).at("phase"),
              "slicing")
        << size;
    // Without this the next size would be answered with `job_busy`.
    tasks.settle();
  }
}

// The hash and the revision must each match, and none matches only none. A stored value of the
// wrong kind counts as none: a revision of -1 agrees with a request that names no revision, but
// not with one that names 1. The comparison is exact, so "h1 " with a trailing space is stale, and
// `usePainting` plays no part.
TEST_F(Slicing, OnlyTheStoredMeshHashAndRevisionDecideFreshness) {
  const struct {
    std::string painting;
    std::string request;
    bool slices;
  } cases[] = {
      {R"({"faces":[]})", "", true},
      {R"([1,2])", "", true},
      {R"({"revision":3})", "", false},
      {R"({"revision":3})", R"("paintingRevision":3)", true},
      {R"({"revision":3})", R"("paintingRevision":4)", false},
      {R"({"revision":-1})", "", true},
      {R"({"revision":2.5})", "", true},
      {R"({"revision":"3"})", R"("paintingRevision":3)", false},
      {R"({"revision":-1})", R"("paintingRevision":1)", false},
      {R"({"mesh_hash":"h1"})", R"("meshHash":"h1")", true},
      {R"({"mesh_hash":"h1"})", R"("meshHash":"h2")", false},
      {R"({"mesh_hash":"h1"})", R"("meshHash":"h1 ")", false},
      {R"({"mesh_hash":"h1"})", "", false},
      {R"({"mesh_hash":5})", "", true},
      {R"({})", R"("meshHash":"h1")", false},
      {R"({"mesh_hash":"h1","revision":3})", fresh(R"("usePainting":false)"), true},
      {R"({"mesh_hash":"h1","revision":3})", fresh(R"("usePainting":true)"), true},
      {R"({"mesh_hash":"h1","revision":3})", R"("meshHash":"h1","usePainting":false)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.painting + " / " + c.request);
    write(model() / painting_file, c.painting);
    const auto answer = slice(R"("sizeMm":80)" + (c.request.empty() ? "" : "," + c.request));
    if (c.slices)
      EXPECT_EQ(nlohmann::json::parse(answer).at("phase"), "slicing");
    else
      EXPECT_EQ(answer, painting_stale);
    // An accepted slice holds the job until it is settled, and the next case needs it free.
    tasks.settle();
  }
}

}  // namespace
}  // namespace corvane::printer3d
