/*
 * Covers serving a model's files for the painting page and saving a painting through the mesh
 * helper. Calls go through the harness bridge with a scope of account "a1", box "d2" and task
 * "j3", which must match the binding held in the shared state. A save takes the local job, runs
 * the scripted helper and records the returned revision in the model's status. Sign-outs are
 * injected between the steps, because the binding is checked again after the work is done.
 */
#include "corvane/printer3d/painting.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>

#include "corvane/printer3d/task_store.hpp"
#include "print_fixture.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;

struct Painting : fixture::PrintCommands {
  Painting() {
    // Sign-outs go through harness.states, so the state the commands use has to be registered
    // there for forget_account_binding to reach it.
    EXPECT_TRUE(harness.states.manage(state).has_value());
    bind("a1", "d2");
    helper.install_program();
    fs::create_directories(model());
  }

  // The bytes `printer_asset` answers, or its refusal.
  std::string asset(const std::string& kind_member) {
    const auto answer =
        harness.call("printer_asset", nlohmann::json::parse(model_request(kind_member)));
    if (!answer) return answer.error().text;
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*answer);
    if (!bytes) return "a JSON answer";
    return {bytes->begin(), bytes->end()};
  }
  // A file of `size` bytes that takes no room: "<" first, ">" last.
  void sparse(const fs::path& file, std::uint64_t size) {
    // Truncating to size - 1 stretches the file with a hole, and the append then adds the last
    // byte. For a size of 5 that is "<", three zero bytes and ">". The size must be at least 2, or
    // the first byte is cut away.
    write(file, "<");
    ASSERT_EQ(::truncate(file.c_str(), off_t(size - 1)), 0);
    std::ofstream(file, std::ios::binary | std::ios::app) << ">";
  }
  std::string save(const std::string& painting_member) {
    return on_model("printer_save_painting", painting_member);
  }
  // The lookup throws when the key is absent, so a null revision in a test means that null was
  // really recorded.
  nlohmann::json recorded_revision() { return read_status(model()).at("paintingRevision"); }
  // The fake helper leaves this file at its first run and nothing here removes it, so the check
  // only means something before a test's first successful save.
  bool helper_ran() { return fs::exists(model() / "helper-request.json"); }
};

TEST_F(Painting, EachAssetKindServesItsFileAndOnlyTheExactNamesCount) {
  write(model() / "paint.stl", "solid paint");
  // The length is given because the bytes contain a zero: without it the string would end after
  // "glTF", 4 bytes instead of 6.
  write(model() / "model.glb", std::string("glTF\0\x02", 6));
  write(model() / "paint-source.bin", "source");
  write(model() / "paint-neighbors.bin", "neighbors");
  // Case, a trailing space and the name of a file that does exist all miss, so the kind is never
  // used as a path.
  const struct {
    std::string kind;
    std::string answer;
  } cases[] = {
      {R"("kind":"mesh")", "solid paint"},
      {R"("kind":"model")", std::string("glTF\0\x02", 6)},
      {R"("kind":"source")", "source"},
      {R"("kind":"neighbors")", "neighbors"},
      {R"("kind":"Mesh")", asset_kind_unknown},
      {R"("kind":"mesh ")", asset_kind_unknown},
      {R"("kind":"paint.stl")", asset_kind_unknown},
      {"", asset_kind_unknown},
      {R"("kind":null)", asset_kind_unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(asset(c.kind), c.answer) << c.kind;
}

TEST_F(Painting, AnAssetIsServedUpToTwoHundredMebibytes) {
  EXPECT_EQ(asset(R"("kind":"source")"), asset_not_ready);
  // A folder standing at the asset's name is refused with the same text as a file over the limit.
  fs::create_directories(model() / "paint.stl");
  EXPECT_EQ(asset(R"("kind":"mesh")"), asset_too_large);

  sparse(model() / "paint-neighbors.bin", asset_limit + 1);
  EXPECT_EQ(asset(R"("kind":"neighbors")"), asset_too_large);
  fs::remove(model() / "paint-neighbors.bin");
  sparse(model() / "paint-neighbors.bin", asset_limit);
  const auto served = asset(R"("kind":"neighbors")");
  ASSERT_EQ(served.size(), asset_limit);
  EXPECT_EQ(served.front(), '<');
  // The last byte shows that a file of exactly the limit is read to its end.
  EXPECT_EQ(served.back(), '>');
}

TEST_F(Painting, AnAssetOfAnotherAccountIsNotServed) {
  write(model() / "paint.stl", "solid paint");
  // The request still names "d2", so binding the account to another box is enough for a refusal.
  bind("a1", "d9");
  EXPECT_EQ(asset(R"("kind":"mesh")"), binding_changed);
  bind("a1", "d2");
  EXPECT_EQ(asset(R"("kind":"mesh")"), "solid paint");
  // Signed out once the first check passed: the bytes read are dropped.
  folders_asked = [this] { forget_account_binding(harness.states); };
  EXPECT_EQ(asset(R"("kind":"mesh")"), binding_changed);
}

TEST_F(Painting, TheStoredPaintingIsAnsweredAsItStands) {
  EXPECT_EQ(on_model("printer_painting"), file_not_ready);
  // Answers come back with their keys sorted, since the file is parsed and written out again. An
  // array is accepted, but a second value after the first is damage. The run of spaces is no JSON
  // either, so its answer shows that the size is checked before parsing.
  const struct {
    std::string file;
    std::string answer;
  } cases[] = {
      {R"({"mesh_hash":"h1","revision":3,"faces":[1,2]})",
       R"({"faces":[1,2],"mesh_hash":"h1","revision":3})"},
      {"[1,2]", "[1,2]"},
      {"{", file_damaged},
      {R"({"a":1} {"b":2})", file_damaged},
      {std::string(json_file_limit + 1, ' '), file_too_large},
  };
  for (const auto& c : cases) {
    write(model() / painting_file, c.file);
    EXPECT_EQ(on_model("printer_painting"), c.answer) << c.file.substr(0, 40);
  }
}

TEST_F(Painting, ASavedPaintingGoesToTheHelperAndItsRevisionIntoTheStatus) {
  const struct {
    std::string name;
    nlohmann::json value;
    nlohmann::json revision;
  } cases[] = {
      {"a revision", {{"revision", 4}, {"stored", true}}, 4},
      {"no revision", {{"stored", true}}, nullptr},
      {"not an object", nlohmann::json::array({4}), nullptr},
      {"nothing", nullptr, nullptr},
  };
  // The status starts at revision 2 each time, so a null afterwards shows that a value without a
  // usable revision replaces the old one. The helper's value itself is answered unchanged,
  // whatever its type.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)write_status(model(), {{"paintingRevision", 2}});
    helper.script({{"painting", {{"result", {{"ok", true}, {"value", c.value}}}}}});
    EXPECT_EQ(save(R"("painting":{"faces":[0,1],"colours":["#fff"]})"), c.value.dump());
    EXPECT_EQ(recorded_revision(), c.revision);
    EXPECT_EQ(nlohmann::json::parse(content(model() / "helper-request.json")),
              (nlohmann::json{{"action", "painting"},
                              {"painting", {{"faces", {0, 1}}, {"colours", {"#fff"}}}},
                              {"folder", model().string()}}));
    // Taking the job succeeds only if the save has given it back. The guard is a temporary, so the
    // probe frees the job again at the end of the statement.
    EXPECT_TRUE(begin_local_job(state, "probe").has_value());
  }
}

TEST_F(Painting, APaintingOfExactlyFourMebibytesIsSentAndOneByteMoreIsNot) {
  // {"p":"…"} written compactly: 8 bytes around the text.
  const std::string fill(painting_limit - 8, 'x');
  const nlohmann::json painting = {{"p", fill}};
  ASSERT_EQ(painting.dump().size(), painting_limit);
  helper.script({{"painting", {{"result", {{"ok", true}, {"value", {{"revision", 1}}}}}}}});

  // The oversized save goes first, while no helper-request.json exists yet that could hide a run.
  EXPECT_EQ(save(R"("painting":)" + nlohmann::json{{"p", fill + "x"}}.dump()), painting_too_large);
  EXPECT_FALSE(helper_ran());
  EXPECT_EQ(save(R"("painting":)" + painting.dump()), R"({"revision":1})");
  EXPECT_EQ(nlohmann::json::parse(content(model() / "helper-request.json")).at("painting"),
            painting);
}

TEST_F(Painting, ASaveIsRefusedBeforeTheHelperRuns) {
  EXPECT_EQ(save(""), painting_missing);
  EXPECT_EQ(save(R"("painting":null)"), painting_missing);
  // The guard lives to the end of the test and belongs to another task, which shows that one local
  // job blocks the others too. The painting {} is empty but present, so the refusal is about the
  // job.
  auto other = begin_local_job(state, "a1:d2:j9:1");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(save(R"("painting":{})"), job_busy);
  EXPECT_FALSE(helper_ran());
}

TEST_F(Painting, AFailedSaveKeepsThePreviousRevision) {
  (void)write_status(model(), {{"paintingRevision", 2}});
  helper.script({{"painting", {{"result", {{"ok", false}, {"error", "上色数据无法保存"}}}}}});
  EXPECT_EQ(save(R"("painting":{})"), "上色数据无法保存");
  EXPECT_EQ(recorded_revision(), 2);
  EXPECT_TRUE(begin_local_job(state, "probe").has_value());
}

TEST_F(Painting, ASignOutDuringTheSaveKeepsTheNewRevisionButAnswersTheGuardsText) {
  helper.script({{"painting", {{"result", {{"ok", true}, {"value", {{"revision", 5}}}}}}}});
  // The binding is dropped right before the helper starts, after the earlier checks have passed.
  // The painting is therefore stored by the time the refusal is answered, and the status has to
  // keep its revision 5.
  fixture::SigningOutProcesses signing_out(processes, harness.states);
  helper_processes = &signing_out;
  EXPECT_EQ(save(R"("painting":{})"), binding_changed);
  EXPECT_EQ(recorded_revision(), 5);
}

}  // namespace
}  // namespace corvane::printer3d
