/*
 * Covers the preparation of a model: checking its address and the box's task record, downloading
 * the GLB file, and running the mesh helper on it. The command answers at once with a first phase,
 * and the rest runs as a background task, so tests call tasks.settle() before they read the final
 * status. An HTTPS peer plays the box and a scripted helper plays the mesh worker. The status file
 * carries progress and failures, and the local job must be free again at the end. The last two
 * tests call download_model directly, without the command.
 */
#include "corvane/printer3d/prepare.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corvane/printer3d/download.hpp"
#include "corvane/printer3d/model_address.hpp"
#include "corvane/printer3d/task_store.hpp"
#include "print_fixture.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;
using fixture::PrintCommands;
using testing::PeerRequest;
using testing::PeerResponse;

// The model's path begins with the task's path, so a peer telling them apart has to compare the
// task's target as a whole.
const std::string model_path = "/p/box1/api/printer3d/tasks/j3/files/model";
const std::string task_path = "/p/box1/api/printer3d/tasks/j3";

// A GLB file of `size` bytes whose header says what the test wants.
std::string glb(std::uint32_t size, std::uint32_t length_field, std::uint32_t version = 2,
                const char* magic = "glTF") {
  // The header is 12 bytes: the magic, then version and length with the lowest byte first, so a
  // length of 64 becomes 40 00 00 00 in hex.
  std::string bytes(magic, 4);
  for (const std::uint32_t word : {version, length_field})
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(char((word >> shift) & 0xff));
  // A size below 12 cuts into the header, which is how the eleven-byte case is made; a larger size
  // is filled up with 0x01.
  bytes.resize(size, '\x01');
  return bytes;
}
std::string glb(std::uint32_t size) {
  return glb(size, size);
}

// Owner, box, task and version match the scope that prepare() sends, so this record passes the
// checks.
std::string task_answer(const std::string& extra = "") {
  return R"({"task":{"ownerUuid":"a1","deviceId":"d2","id":"j3","version":7,"modelVersion":7)" +
         extra + "}}";
}

struct Prepare : PrintCommands {
  Prepare() {
    bind("a1", "d2");
    helper.install_program();
    // The default script leaves the mesh files in the model's folder and returns an object whose
    // keys end up in the status. A test that calls script again replaces this outcome.
    helper.script(
        {{"prepare",
          {{"files", {{"paint.stl", "solid"}, {"painting.json", "{}"}, {"model.stl", "m"}}},
           {"result",
            {{"ok", true},
             {"value", {{"meshHash", "m1"}, {"faceCount", 12}, {"workerVersion", "1"}}}}}}}});
  }

  // The box: the task record, and `model` for the model.
  void box_serves(PeerResponse model, std::string task = task_answer()) {
    // Both answers are moved into the handler, because the peer calls it after box_serves has
    // returned. The model is matched by prefix, since its target carries "?v=7".
    answer_box([model = std::move(model), task = std::move(task)](const PeerRequest& request) {
      if (request.target.starts_with(model_path)) return model;
      if (request.target == task_path) return PeerResponse{.body = task};
      return PeerResponse{.status = 404};
    });
  }

  std::string prepare(const std::string& url = "https://relay.test:16667" + model_path + "?v=7") {
    return outcome("printer_prepare",
                   R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d2","jobId":"j3",)"
                   R"("modelVersion":7},"modelUrl":")" +
                       url + R"("}})");
  }

  // Reads the file itself, not the answer of the status command. A missing or unreadable file
  // gives null, on which a later at() throws and fails the test.
  nlohmann::json recorded() { return read_json_file(model() / "status.json").value_or(nullptr); }
  bool job_free() { return begin_local_job(state, "probe").has_value(); }
};

TEST_F(Prepare, AModelIsDownloadedThenPreparedAndReportedReady) {
  box_serves({.body = glb(64)});
  const auto started = nlohmann::json::parse(prepare());
  EXPECT_EQ(started.at("phase"), "downloading");
  EXPECT_EQ(started.at("message"), "正在从盒子下载模型");
  // The first answer is given before a byte has arrived and before the size is known, hence 0 and
  // null.
  EXPECT_EQ(started.at("downloadedBytes"), 0);
  EXPECT_EQ(started.at("totalBytes"), nullptr);
  tasks.settle();

  const auto ready = nlohmann::json::parse(status());
  EXPECT_EQ(ready.at("phase"), "ready");
  EXPECT_EQ(ready.at("message"), model_ready);
  EXPECT_EQ(ready.at("meshHash"), "m1");
  EXPECT_EQ(ready.at("faceCount"), 12);
  EXPECT_EQ(ready.at("workerVersion"), "1");
  EXPECT_EQ(ready.at("downloadedBytes"), 64);
  EXPECT_EQ(ready.at("totalBytes"), 64);
  // The helper also left paint.stl and painting.json, but only model.stl is listed as an output.
  EXPECT_EQ(ready.at("outputs"),
            nlohmann::json::parse(R"([{"id":"model.stl","kind":"stl","name":"model.stl"}])"));
  EXPECT_TRUE(content(model() / "model.glb") == glb(64));
  EXPECT_FALSE(fs::exists(model() / "model.glb.part"));
  EXPECT_TRUE(job_free());
  // Between the download and the helper's run.
  const auto between = nlohmann::json::parse(content(model() / "helper-saw-status.json"));
  EXPECT_EQ(between.at("phase"), "preparing");
  EXPECT_EQ(between.at("message"), "模型已下载，正在准备上色网格");
  EXPECT_EQ(between.at("downloadedBytes"), 64);
  EXPECT_EQ(between.at("totalBytes"), 64);

  const auto requests = box.requests();
  // The task record is checked first, and only then is the model requested.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, task_path);
  EXPECT_EQ(requests[1].target, model_path + "?v=7");
  for (const auto& request : requests) EXPECT_EQ(request.header("x-expected-account-uuid"), "a1");

  // Prepared: answered as it stands, without the box or the helper, while another job runs.
  fs::remove(model() / "helper-request.json");
  auto other = begin_local_job(state, "a1:d2:j9:1");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(nlohmann::json::parse(prepare()), ready);
  EXPECT_FALSE(fs::exists(model() / "helper-request.json"));
  EXPECT_EQ(box.requests().size(), 3u);  // only the task record was asked for again
}

TEST_F(Prepare, ProgressShowsWhileTheModelArrivesAndASecondPrepareWaits) {
  testing::Gate rest;
  const auto bytes = glb(200'000);
  // The peer sends 1000 bytes and then waits at the gate, which holds the download at a known
  // point. The stream uses rest and bytes by reference, so the task has to be settled before they
  // go.
  box_serves({.headers = {{"Content-Length", std::to_string(bytes.size())}},
              .body = bytes.substr(0, 1000),
              .close_delimited = true,
              .stream = [&](const std::function<bool(std::string_view)>& send) {
                rest.wait();
                send(std::string_view(bytes).substr(1000));
              }});
  ASSERT_EQ(nlohmann::json::parse(prepare()).at("phase"), "downloading");
  nlohmann::json seen;
  // The progress is written on another thread, so the status is polled. The bound makes missing
  // progress fail the expectations below instead of hanging the test.
  for (int tries = 0; tries < 2000; ++tries) {
    seen = nlohmann::json::parse(status());
    if (seen.at("downloadedBytes") == 1000) break;
  }
  EXPECT_EQ(seen.at("phase"), "downloading");
  EXPECT_EQ(seen.at("downloadedBytes"), 1000);
  EXPECT_EQ(seen.at("totalBytes"), 200'000);
  // The first preparation holds the job until its download and the helper's run are over.
  EXPECT_EQ(prepare(), job_busy);
  rest.open();
  tasks.settle();
  EXPECT_EQ(nlohmann::json::parse(status()).at("phase"), "ready");
  EXPECT_TRUE(content(model() / "model.glb") == bytes);
}

TEST_F(Prepare, AFailedDownloadIsRecordedKeepsTheOldModelAndFreesTheJob) {
  write(model() / "model.glb", "the earlier model");
  // The limit is 200 * 1024 * 1024 = 209715200 bytes, so announcing 209715201 is refused by the
  // header alone, though only 64 bytes follow. A redirect is reported and not followed. The last
  // two cases are 13 bytes long with 12 and 14 in the length field, so the field must equal the
  // size exactly.
  const struct {
    const char* name;
    PeerResponse response;
    std::string message;
  } cases[] = {
      {"announced too large",
       {.headers = {{"Content-Length", "209715201"}}, .body = glb(64), .close_delimited = true},
       model_too_large},
      // Announcing exactly the limit passes that check; the body then breaks off.
      {"announced the limit",
       {.headers = {{"Content-Length", "209715200"}}, .body = glb(64), .close_delimited = true},
       model_interrupted},
      {"redirected",
       {.status = 302, .headers = {{"Location", "https://relay.test:16667/elsewhere"}}},
       "模型下载失败（HTTP 302），请重新连接盒子"},
      {"not found", {.status = 404}, model_refused(404)},
      {"cut short",
       {.headers = {{"Content-Length", "64"}}, .body = glb(40, 64), .close_delimited = true},
       model_interrupted},
      {"eleven bytes", {.body = glb(11)}, model_incomplete},
      {"empty", {.body = ""}, model_incomplete},
      {"other magic", {.body = glb(64, 64, 2, "glTX")}, model_not_glb},
      {"version 1", {.body = glb(64, 64, 1)}, model_not_glb},
      {"length one short", {.body = glb(13, 12)}, model_not_glb},
      {"length one long", {.body = glb(13, 14)}, model_not_glb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box_serves(c.response);
    // A failed status from the case before does not block a new attempt, and the failure shows
    // only after the task has settled.
    ASSERT_EQ(nlohmann::json::parse(prepare()).at("phase"), "downloading");
    tasks.settle();
    const auto failed = recorded();
    EXPECT_EQ(failed.at("phase"), "failed");
    EXPECT_EQ(failed.at("message"), c.message);
    EXPECT_FALSE(fs::exists(model() / "model.glb.part"));
    // The new bytes go to model.glb.part and replace model.glb only once they are verified, so the
    // earlier model survives each of these failures.
    EXPECT_EQ(content(model() / "model.glb"), "the earlier model");
    EXPECT_TRUE(job_free());
  }

  // The partial file cannot be made: a folder stands at its name.
  box_serves({.body = glb(64)});
  fs::create_directories(model() / "model.glb.part");
  ASSERT_EQ(nlohmann::json::parse(prepare()).at("phase"), "downloading");
  tasks.settle();
  EXPECT_EQ(recorded().at("message"), model_not_created);
  EXPECT_EQ(content(model() / "model.glb"), "the earlier model");

  // The verified model cannot take its place: a folder stands at its name.
  fs::remove(model() / "model.glb");
  // The test leaves the empty folder at model.glb.part in place. Getting as far as model_not_saved
  // therefore also shows that it no longer blocks the partial file.
  write(model() / "model.glb" / "kept", "kept");
  ASSERT_EQ(nlohmann::json::parse(prepare()).at("phase"), "downloading");
  tasks.settle();
  EXPECT_EQ(recorded().at("message"), model_not_saved);
  EXPECT_FALSE(fs::exists(model() / "model.glb.part"));
  EXPECT_EQ(content(model() / "model.glb" / "kept"), "kept");
  EXPECT_TRUE(job_free());
}

TEST_F(Prepare, TheAddressAndTheBoxsTaskMustBeTheScopes) {
  box_serves({.body = glb(64)});
  const std::string box_base = "https://relay.test:16667/p/box1/api/printer3d/tasks/";
  EXPECT_EQ(outcome("printer_prepare",
                    R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d2","jobId":"j3",)"
                    R"("modelVersion":7}}})"),
            model_url_missing);
  // The address names task "j4" while the scope says "j3".
  EXPECT_EQ(prepare(box_base + "j4/files/model?v=7"), model_url_other_task);
  EXPECT_EQ(prepare(box_base + "j3/files/model?v=7&v=8"), model_url_versions);
  EXPECT_EQ(prepare(box_base + "j3/files/model?v=-1"), model_url_version_invalid);
  // Without the port the address means 443, not 16667, so it is not the box's.
  EXPECT_EQ(prepare("https://relay.test/p/box1/api/printer3d/tasks/j3/files/model?v=7"),
            box_url_foreign);
  // The address is judged before any connection is made.
  EXPECT_TRUE(box.requests().empty());

  // Owner and box must match the scope, then the task, then the versions. When the record has
  // moved on to version 8, its history must pair version 7 with model version 7; an entry that
  // pairs it with 5 does not count.
  const struct {
    std::string task;
    std::string expected;
  } answers[] = {
      {R"({"ok":true})", task_missing},
      {R"([1])", task_missing},
      {R"({"task":{"ownerUuid":"a9","deviceId":"d2","id":"j3","version":7,"modelVersion":7}})",
       box_answer_foreign},
      {R"({"task":{"ownerUuid":"a1","deviceId":"d9","id":"j3","version":7,"modelVersion":7}})",
       box_answer_foreign},
      {R"({"task":{"ownerUuid":"a1","deviceId":"d2","id":"j4","version":7,"modelVersion":7}})",
       task_other},
      {R"({"task":{"ownerUuid":"a1","deviceId":"d2","id":"j3","version":8,"modelVersion":7}})",
       version_changed},
      {R"({"task":{"ownerUuid":"a1","deviceId":"d2","id":"j3","version":7,"modelVersion":6}})",
       version_changed},
      {R"({"task":{"ownerUuid":"a1","deviceId":"d2","id":"j3","version":8,"modelVersion":9,)"
       R"("history":[{"version":7,"modelVersion":5}]}})",
       version_changed},
      {"not json", box_answer_invalid},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.task);
    box_serves({.body = glb(64)}, a.task);
    EXPECT_EQ(prepare(), a.expected);
  }
  answer_box([](const PeerRequest&) { return PeerResponse{.status = 302}; });
  EXPECT_EQ(prepare(), box_refused(302));
  // These refusals come before anything is recorded, so they do not show up as a failed
  // preparation.
  EXPECT_FALSE(fs::exists(model() / "status.json"));

  // An earlier version that the task's history lists with the scope's model version.
  box_serves({.body = glb(64)},
             R"({"task":{"ownerUuid":"a1","deviceId":"d2","id":"j3","version":8,"modelVersion":9,)"
             R"("history":[{"version":7,"modelVersion":7}]}})");
  EXPECT_EQ(nlohmann::json::parse(prepare()).at("phase"), "downloading");
  tasks.settle();
  EXPECT_EQ(recorded().at("phase"), "ready");
}

TEST_F(Prepare, ASignOutWhileTheBoxAnswersStopsThePreparation) {
  // The binding goes while the command waits for the task record, after its first check. It has to
  // be checked again before the model's folder is created, which is why no folder may exist
  // afterwards.
  answer_box([this](const PeerRequest&) {
    state->preparation.with([](Preparation& p) {
      p.binding.reset();
      ++p.generation;
    });
    return PeerResponse{.body = task_answer()};
  });
  EXPECT_EQ(prepare(), binding_changed);
  EXPECT_FALSE(fs::exists(model()));
  EXPECT_TRUE(job_free());
}

TEST_F(Prepare, MeshFilesWithoutTheirDataArePreparedAgainWithoutADownload) {
  // A download would meet status 500 and fail, so reaching "ready" proves that none was tried.
  box_serves({.status = 500});
  write(model() / "paint.stl", "solid");
  write(model() / "painting.json", "{}");
  // The record claims to be ready but has a face count of 0, which the helper's run replaces with
  // 12. Its outputs already hold model.stl, which must not be added twice, and a.gcode, which must
  // not be lost.
  write(model() / "status.json",
        R"({"phase":"ready","faceCount":0,"meshHash":"m0","outputs":[{"id":"a.gcode"},)"
        R"({"id":"model.stl","name":"model.stl","kind":"stl"}]})");
  const auto started = nlohmann::json::parse(prepare());
  EXPECT_EQ(started.at("phase"), "preparing");
  EXPECT_EQ(started.at("message"), "正在恢复本地模型状态");
  tasks.settle();
  const auto ready = recorded();
  EXPECT_EQ(ready.at("phase"), "ready");
  EXPECT_EQ(ready.at("faceCount"), 12);
  // The model output is there once, where it was.
  EXPECT_EQ(ready.at("outputs"),
            nlohmann::json::parse(
                R"([{"id":"a.gcode"},{"id":"model.stl","kind":"stl","name":"model.stl"}])"));
  // The one request is for the task record, which is checked even when no download follows.
  EXPECT_EQ(box.requests().size(), 1u);
  EXPECT_FALSE(fs::exists(model() / "model.glb"));
}

TEST_F(Prepare, AHelperThatFailsLeavesItsTextAndTheModel) {
  box_serves({.body = glb(64)});
  helper.script({{"prepare", {{"result", {{"ok", false}, {"error", "网格无法修复"}}}}}});
  ASSERT_EQ(nlohmann::json::parse(prepare()).at("phase"), "downloading");
  tasks.settle();
  EXPECT_EQ(recorded().at("phase"), "failed");
  EXPECT_EQ(recorded().at("message"), "网格无法修复");
  // The verified model is put in place before the helper runs, so a helper failure does not cost
  // the download.
  EXPECT_TRUE(content(model() / "model.glb") == glb(64));
  EXPECT_TRUE(job_free());

  // A missing helper does not stop the command from starting: it still answers "downloading", and
  // the reason is recorded once the task has run.
  fs::remove_all(resources);
  ASSERT_EQ(nlohmann::json::parse(prepare()).at("phase"), "downloading");
  tasks.settle();
  EXPECT_EQ(recorded().at("message"), helper_missing);
}

// The value's keys go into the status, so a value of any other JSON type is
// a failed run, and the program goes on to the next preparation.
TEST_F(Prepare, AHelperValueThatIsNoObjectFailsTheRun) {
  box_serves({.body = glb(64)});
  // An empty array is among the values because it is no object either, even though it has nothing
  // to merge into the status.
  const nlohmann::json values[] = {nlohmann::json::array({1}), 5, -2.5, "ready", true, false,
                                   nlohmann::json::array()};
  for (const auto& value : values) {
    SCOPED_TRACE(value.dump());
    helper.script({{"prepare",
                    {{"files", {{"paint.stl", "solid"}, {"painting.json", "{}"}}},
                     {"result", {{"ok", true}, {"value", value}}}}}});
    ASSERT_EQ(nlohmann::json::parse(prepare()).at("phase"), "downloading");
    tasks.settle();
    EXPECT_EQ(recorded().at("phase"), "failed");
    EXPECT_EQ(recorded().at("message"), helper_failed);
    EXPECT_TRUE(job_free());
    // The script left the mesh files behind, and with both present the next preparation would
    // begin with "preparing" instead of a download. Removing one is enough.
    fs::remove(model() / "paint.stl");
  }
  // No value at all is an empty one.
  helper.script({{"prepare", {{"result", {{"ok", true}, {"value", nullptr}}}}}});
  ASSERT_EQ(nlohmann::json::parse(prepare()).at("phase"), "downloading");
  tasks.settle();
  EXPECT_EQ(recorded().at("phase"), "ready");
  EXPECT_EQ(recorded().at("message"), model_ready);
}

// The job alone, at its own pace of progress records, over a box that
// streams a model of unannounced size just past the limit.
TEST(PrintDownload, AnUnannouncedModelStopsAtTheByteOverTheLimit) {
  testing::TempDir root;
  testing::TestCa ca;
  std::uint64_t sent = 0;
  testing::HttpsPeer box{
      ca, {"relay.test"}, [&](const PeerRequest&) {
        // Without a Content-Length the size is unknown up front, so the limit has to be enforced
        // while the bytes are counted.
        return PeerResponse{.close_delimited = true,
                            .stream = [&](const std::function<bool(std::string_view)>& send) {
                              const std::string piece(256 * 1024, '\x02');
                              // The 256 KiB pieces reach the limit of 209715200 after 800 of them.
                              // The loop then runs once more with a size of 1, so the body ends
                              // one byte over. A failed send ends it earlier, when the client has
                              // stopped reading.
                              while (sent <= model_limit) {
                                const auto size =
                                    std::min<std::uint64_t>(piece.size(), model_limit + 1 - sent);
                                if (!send(std::string_view(piece).substr(0, size))) return;
                                sent += size;
                              }
                            }};
      }};
  auto state = std::make_shared<PrinterState>();
  auto guard = begin_local_job(state, "a1:d2:j3:7");
  ASSERT_TRUE(guard.has_value());
  PrintCommands::write(root.path() / "model.glb", "the earlier model");
  // The call runs on the test's thread and returns when the download is over, so nothing has to be
  // settled. It takes over the guard, and the last line shows that the job is free afterwards. The
  // helper stays empty because a refused model never gets that far.
  download_model({.guard = std::move(*guard),
                  .folder = root.path(),
                  .model_url = "https://relay.test:16667" + model_path + "?v=7",
                  .client = box_client({.relay_host = "relay.test",
                                        .network = box.seam_for("relay.test", box_port)}),
                  .account = "a1",
                  .helper = {}});
  EXPECT_EQ(read_status(root.path()).at("message"), model_too_large);
  EXPECT_FALSE(fs::exists(root.path() / "model.glb.part"));
  EXPECT_EQ(PrintCommands::content(root.path() / "model.glb"), "the earlier model");
  EXPECT_TRUE(begin_local_job(state, "a1:d2:j3:7").has_value());
}

TEST(PrintDownload, ABoxThatDoesNotAnswerTheModelRequestIsRecorded) {
  testing::TempDir root;
  auto state = std::make_shared<PrinterState>();
  auto guard = begin_local_job(state, "a1:d2:j3:7");
  ASSERT_TRUE(guard.has_value());
  // The box's name leads to port 1 of the local machine, where nothing is expected to answer. The
  // failure is recorded in the status, just as for a download that breaks off.
  download_model({.guard = std::move(*guard),
                  .folder = root.path(),
                  .model_url = "https://relay.test:16667" + model_path + "?v=7",
                  .client = box_client({.relay_host = "relay.test",
                                        .network = {{{"relay.test", box_port, "127.0.0.1", 1}}}}),
                  .account = "a1",
                  .helper = {}});
  EXPECT_EQ(read_status(root.path()).at("message"), model_unreachable);
  EXPECT_TRUE(begin_local_job(state, "a1:d2:j3:7").has_value());
}

}  // namespace
}  // namespace corvane::printer3d
