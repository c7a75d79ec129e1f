/*
 * Drives the download commands through the bridge of a host whose desktop is faked, with an HTTPS
 * peer on loopback as the server. DownloadCommands wires these together: a test sets the response
 * with serve, queues an answer for the save dialog and then uses call, or start and finish when
 * something must happen in between. It then compares the answer's text, the files on disk, the
 * progress events and the number of running downloads. Command work runs on threads that settle
 * waits for, so blocked dialogs and held responses must be released first.
 */
#include "corvane/delivery/download_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/delivery/local_copy_index.hpp"
#include "corvane/delivery/saved_downloads.hpp"
#include "corvane/delivery/states.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/https_peer.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "delivery_host.hpp"

namespace corvane::delivery::download {
namespace {

namespace fs = std::filesystem;
using testing::PeerRequest;
using testing::PeerResponse;

const std::string download_page = std::string(platform::local_origin) + "/index.html";
// Has the form that makes a download a knowledge download: the prefix, then 36 characters of hex
// digits and hyphens. The mixed case shows that upper and lower case are both accepted.
const std::string running_key = "knowledge-0123abcd-ef45-6789-ABCD-0123456789ef";

// ending is the part after /api/knowledge/, such as documents/d1/file; the account in the query is
// what the peer should later see in a header.
std::string knowledge_address(const std::string& ending) {
  return "https://relay.test:16667/p/dev-1/api/knowledge/" + ending +
         "?expectedAccountUuid=acc-1&download=1";
}

// Save dialogs that stay open until the test answers them, as a person would.
class PersonAtDialogs final : public platform::Dialogs {
 public:
  Result<void> message(const platform::MessageDialog&,
                       std::function<void(std::optional<std::size_t>)>) override {
    return fail("no message dialogs here");
  }
  // Blocks the calling thread until an answer is queued or leave was called. An answer queued
  // beforehand is taken at once, which lets a test answer before it starts the command.
  platform::FileChoice save_file(const platform::FileDialog& dialog) override {
    std::unique_lock lock(mutex_);
    shown_.push_back(dialog);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !answers_.empty() || gone_; });
    // Queued answers win over leave; with none left, leaving counts as dismissing the dialog.
    if (answers_.empty()) return std::nullopt;
    auto answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  platform::FileChoice open_file(const platform::FileDialog&) override { return std::nullopt; }

  void answer(platform::FileChoice choice) {
    {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(choice));
    }
    changed_.notify_all();
  }
  // Counts the dialogs shown since the fixture was made, not those open now.
  void wait_shown(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return shown_.size() >= count; });
  }
  // A copy taken under the lock, since a command thread may still add to shown_.
  std::vector<platform::FileDialog> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  void leave() {
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<platform::FileChoice> answers_;
  std::vector<platform::FileDialog> shown_;
  bool gone_ = false;
};

// The delivery's commands on a host over the fakes, a person at the save
// dialogs and a loopback peer standing in for the box and the relay.
struct DownloadCommands : ::testing::Test {
  // box.test and relay.test are routed to the peer, the latter on port 16667; closed.test goes to
  // port 1 on loopback, where the test expects the connection to fail.
  DownloadCommands() {
    app->settings.relay_host = "relay.test";
    app->settings.network = peer.seam_for("box.test");
    app->settings.network.routes.push_back(peer.seam_for("relay.test", 16667).routes[0]);
    app->settings.network.routes.push_back({"closed.test", 443, "127.0.0.1", 1});
    // Replaces the host's spawner so that settle can wait for the threads the commands start.
    app->spawn_blocking = tasks.spawner();
  }
  ~DownloadCommands() override {
    // Threads may still be waiting at the gate or in a dialog, for example after a failed
    // assertion; settle would never return if they were not let go first.
    held.open();
    dialogs.leave();
    settle();
  }

  void settle() { tasks.settle(); }

  PeerResponse respond(const PeerRequest& request) {
    // Waits before taking response_mutex, so serve can still be called while a request is held.
    if (request.target.find("held") != std::string::npos) held.wait();
    std::lock_guard lock(response_mutex);
    return response;
  }
  void serve(PeerResponse next) {
    std::lock_guard lock(response_mutex);
    response = std::move(next);
  }

  // Returns without waiting for the answer. The window for a label is opened on first use and then
  // reused.
  testing::PendingCall start(const std::string& command, nlohmann::json args,
                             const std::string& label = "main") {
    auto window = fakes.windows.find(label);
    if (!window) {
      platform::WindowConfig config;
      config.label = label;
      config.url = download_page;
      window = fakes.windows.open(std::move(config));
    }
    return {*app->bridge, command, std::move(args), window};
  }

  // "null", the answer's JSON or the refusal; events to the windows are delivered meanwhile.
  std::string finish(const testing::PendingCall& pending) {
    const auto answer = pending.wait(&fakes.loop);
    return answer ? testing::answer_text(*answer) : "never answered";
  }

  std::string call(const std::string& command, nlohmann::json args,
                   const std::string& label = "main") {
    return finish(start(command, std::move(args), label));
  }

  std::vector<nlohmann::json> progress() {
    // Delivers queued events first. The list covers the whole test so far, not just the last
    // command.
    fakes.loop.drain();
    std::vector<nlohmann::json> out;
    for (const auto& event : fakes.windows.events())
      if (event.name == "download-progress") out.push_back(event.payload);
    return out;
  }

  static nlohmann::json event(const std::string& key, int percent, std::uint64_t received,
                              std::uint64_t total) {
    return {{"key", key}, {"percent", percent}, {"received", received}, {"total", total}};
  }

  std::vector<std::string> files_in(const fs::path& folder) const {
    std::vector<std::string> names;
    // A folder that was not created reads as empty; the sort is needed because directory_iterator
    // gives no fixed order.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  static std::string content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // Zero after a command shows that its key was taken out again, whatever the outcome was.
  std::size_t running_downloads() {
    return *app->states.find<KnowledgeDownloads>()->running.with(
        [](auto& running) { return running.size(); });
  }

  // Not created by the fixture, so its absence proves that nothing was saved.
  fs::path picked() const { return root.path() / "picked"; }

  // The order of the members matters: later ones use earlier ones, and they are destroyed in
  // reverse. desktop refers to the fakes and dialogs, the peer's callback uses held,
  // response_mutex and response, and app uses desktop, so tasks goes first and root last.
  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  PersonAtDialogs dialogs;
  platform::Desktop desktop{fakes.windows,     fakes.loop,      dialogs,        fakes.folders,
                            fakes.credentials, fakes.clipboard, fakes.shell,    fakes.power,
                            fakes.deep_links,  fakes.registry,  fakes.computer, fakes.processes};
  testing::Gate held;
  std::mutex response_mutex;
  PeerResponse response;
  testing::TestCa ca;
  testing::HttpsPeer peer{ca, {"box.test", "relay.test"}, [this](const PeerRequest& request) {
                            return respond(request);
                          }};
  std::unique_ptr<host::Host> app = fixture::delivery_host(desktop);
  testing::TaskThreads tasks;
};

TEST_F(DownloadCommands, AnOrdinaryDownloadIsSavedWhereChosenRecordedAndRemembered) {
  serve({200, {{"Content-Type", "application/pdf"}}, "hello world"});
  const fs::path chosen = picked() / "sub" / "mine.pdf";
  dialogs.answer(chosen);
  // The path parameter decodes to docs\报告.pdf. Its last part becomes the suggested name, ahead of
  // page.txt, and the local copy is later found with a forward slash.
  const std::string address = "https://box.test/files?path=docs%5C%E6%8A%A5%E5%91%8A.pdf";
  // expectedBytes is 3 although 11 bytes arrive: an ordinary download ignores it, and the total
  // comes from the response's length.
  EXPECT_EQ(call("download_file", {{"url", address},
                                   {"name", "page.txt"},
                                   {"key", "k1"},
                                   {"downloadId", "d1"},
                                   {"expectedBytes", 3u}}),
            nlohmann::ordered_json({{"path", chosen.string()}, {"name", "mine.pdf"}}).dump());
  EXPECT_EQ(content(chosen), "hello world");
  // Also proves that no part file is left beside it.
  EXPECT_EQ(files_in(chosen.parent_path()), std::vector<std::string>{"mine.pdf"});

  const auto shown = dialogs.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].suggested_name, "报告.pdf");
  EXPECT_EQ(shown[0].folder, root.path() / "downloads");
  ASSERT_EQ(shown[0].filters.size(), 1u);
  EXPECT_EQ(shown[0].filters[0].name, "PDF 文件");
  EXPECT_EQ(shown[0].filters[0].extensions, std::vector<std::string>{"pdf"});

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/files?path=docs%5C%E6%8A%A5%E5%91%8A.pdf");
  // Empty here means the header was not sent: it belongs to knowledge requests.
  EXPECT_EQ(requests[0].header("x-expected-account-uuid"), "");

  const auto events = progress();
  // The number of events between the first and the last depends on how the body arrives, so only
  // those two are fixed.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), event("k1", 0, 0, 11));
  EXPECT_EQ(events.back(), event("k1", 100, 11, 11));

  EXPECT_EQ(share::find_local_copy(*app->states.find<LocalCopyIndex>(), "docs/报告.pdf"), chosen);
  const auto recorded =
      saved_downloads::lookup(*app->states.find<SavedDownloads>(), fakes.folders, "d1");
  ASSERT_TRUE(recorded.has_value()) << recorded.error().text;
  EXPECT_EQ(*recorded, chosen);
}

// The last three keys come close to the knowledge form: one digit short, one too many, and a g in
// place of a hex digit. They are treated as ordinary keys and get events, while null and the empty
// key get none.
TEST_F(DownloadCommands, OrdinaryDownloadsComeFromAnyWindowAndSendNoEventsWithoutAKey) {
  // Not knowledge keys: no window check, no address rules.
  const std::vector<nlohmann::json> keys = {nullptr, "",
                                            "knowledge-0123abcd-ef45-6789-abcd-0123456789e",
                                            "knowledge-0123abcd-ef45-6789-abcd-0123456789eff",
                                            "knowledge-0123abcd-ef45-6789-abcd-0123456789eg"};
  int n = 0;
  for (const auto& key : keys) {
    serve({200, {}, "x"});
    const fs::path chosen = picked() / ("file" + std::to_string(++n));
    dialogs.answer(chosen);
    nlohmann::json args{{"url", "https://box.test/plain"},
                        {"name", "n"},
                        {"key", key},
                        {"downloadId", nullptr},
                        {"expectedBytes", nullptr}};
    // The window is not the main one, and the download still goes through.
    EXPECT_EQ(
        call("download_file", args, "browser"),
        nlohmann::ordered_json({{"path", chosen.string()}, {"name", chosen.filename()}}).dump())
        << key;
    EXPECT_EQ(content(chosen), "x");
  }
  const auto events = progress();
  for (const auto& e : events) EXPECT_NE(e["key"], "") << e;
  EXPECT_EQ(events.size(), 6u);  // first and last of the three keyed ones
  EXPECT_EQ(running_downloads(), 0u);
}

TEST_F(DownloadCommands, AnOrdinaryDownloadOfUnknownSizeReportsMinusOneUntilItIsInPlace) {
  PeerResponse unknown{200, {}, std::string(5000, 'u')};
  // Without a Content-Length the end of the connection ends the body, so the total stays unknown.
  unknown.close_delimited = true;
  serve(unknown);
  dialogs.answer(picked() / "u.bin");
  EXPECT_NE(call("download_file", {{"url", "https://box.test/u"}, {"name", "u"}, {"key", "u"}})
                .find("u.bin"),
            std::string::npos);
  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), event("u", -1, 0, 0));
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["percent"], -1);
    // With no total known, the count so far is sent in its place.
    EXPECT_EQ(events[i]["total"], events[i]["received"]);
  }
  EXPECT_EQ(events.back(), event("u", 100, 5000, 5000));
}

TEST_F(DownloadCommands, ADismissedDialogFetchesAndCreatesNothing) {
  dialogs.answer(std::nullopt);
  EXPECT_EQ(call("download_file", {{"url", "https://box.test/x"}, {"name", "x"}, {"key", "k"}}),
            "null");
  // Both kinds are tried: the dialog comes before the request, so a dismissal leaves the peer
  // without one.
  dialogs.answer(std::nullopt);
  EXPECT_EQ(
      call("download_file",
           {{"url", knowledge_address("documents/d1/file")}, {"name", "x"}, {"key", running_key}}),
      "null");
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_TRUE(progress().empty());
  // The folder offered in the dialog is not created just by offering it.
  EXPECT_FALSE(fs::exists(root.path() / "downloads"));
  EXPECT_EQ(running_downloads(), 0u);
}

TEST_F(DownloadCommands, ADialogThatFailedIsReportedNotTakenForADismissal) {
  using Kind = platform::FileDialogFailure::Kind;
  // The detail of not_shown is dropped from the text, while that of not_a_path is appended, so the
  // person sees which place was refused.
  const std::pair<platform::FileDialogFailure, std::string> cases[] = {
      {{Kind::not_shown, "the loop has ended"}, "系统保存窗口已关闭"},
      {{Kind::not_a_path, "the chosen location is not a local file: sftp://host/x"},
       "保存位置无效：the chosen location is not a local file: sftp://host/x"},
  };
  for (const auto& [failure, text] : cases) {
    dialogs.answer(std::unexpected(failure));
    EXPECT_EQ(call("download_file", {{"url", "https://box.test/x"}, {"name", "x"}}), text);
    dialogs.answer(std::unexpected(failure));
    EXPECT_EQ(call("download_file", {{"url", knowledge_address("documents/d1/file")},
                                     {"name", "x"},
                                     {"key", running_key}}),
              text);
  }
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_FALSE(fs::exists(root.path() / "downloads"));
  EXPECT_EQ(running_downloads(), 0u);
}

TEST_F(DownloadCommands, TheBridgeRefusesMissingAndMistypedArguments) {
  // The bridge checks the arguments before the command runs, which is why no dialog was shown at
  // the end.
  EXPECT_EQ(call("download_file", {{"url", "https://box.test/x"}}),
            "invalid args `name` for command `download_file`: command download_file missing "
            "required key name");
  EXPECT_EQ(
      call("download_file", {{"url", "https://box.test/x"}, {"name", "x"}, {"expectedBytes", -1}}),
      "invalid args `expectedBytes` for command `download_file`: invalid type: integer `-1`, "
      "expected an unsigned integer");
  EXPECT_EQ(call("cancel_knowledge_download", nlohmann::json::object()),
            "invalid args `key` for command `cancel_knowledge_download`: command "
            "cancel_knowledge_download missing required key key");
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(DownloadCommands, KnowledgeDownloadsComeOnlyFromTheMainPageForTheRelaysDeviceAddresses) {
  const auto knowledge = [&](const std::string& url, const std::string& label) {
    return call("download_file", {{"url", url}, {"name", "x"}, {"key", running_key}}, label);
  };
  // The address is valid, so the refusal can only come from the window.
  EXPECT_EQ(knowledge(knowledge_address("documents/d1/file"), "browser"), "下载来源无效");
  // Each address breaks one rule: port 443, no port, an empty document id, a percent-encoded id, a
  // repeated account parameter, download=0 and another host.
  for (const std::string& url : std::vector<std::string>{
           "https://relay.test:443/p/dev-1/api/knowledge/documents/d1/"
           "file?expectedAccountUuid=a&download=1",
           "https://relay.test/p/dev-1/api/knowledge/documents/d1/"
           "file?expectedAccountUuid=a&download=1",
           knowledge_address("documents//file"), knowledge_address("documents/d%31/file"),
           knowledge_address("documents/d1/file") + "&expectedAccountUuid=b",
           "https://relay.test:16667/p/dev-1/api/knowledge/documents/d1/"
           "file?expectedAccountUuid=a&download=0",
           "https://box.test:16667/p/dev-1/api/knowledge/documents/d1/"
           "file?expectedAccountUuid=a&download=1"})
    EXPECT_EQ(knowledge(url, "main"), "知识库下载地址无效，请重新打开知识库") << url;
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_EQ(running_downloads(), 0u);

  // With the table of running downloads unusable a new download is refused, but a cancel still
  // answers null.
  app->states.find<KnowledgeDownloads>()->running.poison();
  EXPECT_EQ(knowledge(knowledge_address("documents/d1/file"), "main"), "下载状态异常");
  EXPECT_EQ(call("cancel_knowledge_download", {{"key", running_key}}), "null");
}

TEST_F(DownloadCommands, AKnowledgeDownloadIsBoundToTheAccountAndShows100OnlyInPlace) {
  // The type is matched without regard to case and parameters.
  serve({200, {{"Content-Type", "Image/PNG; q=1"}}, std::string(2000, 'p')});
  const fs::path chosen = picked() / "m.png";
  dialogs.answer(chosen);
  EXPECT_EQ(call("download_file", {{"url", knowledge_address("media/img-1/file")},
                                   {"name", "m"},
                                   {"key", running_key},
                                   {"downloadId", "dropped"},
                                   {"expectedBytes", 2000u}}),
            nlohmann::ordered_json({{"path", chosen.string()}, {"name", "m.png"}}).dump());
  EXPECT_EQ(content(chosen).size(), 2000u);
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-expected-account-uuid"), "acc-1");
  EXPECT_EQ(requests[0].header("accept-encoding"), "identity");
  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), event(running_key, 0, 0, 2000));
  // 99 is the most that may be shown before the file is in place, even when all 2000 bytes have
  // arrived.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_LE(events[i]["percent"], 99);
  EXPECT_EQ(events.back(), event(running_key, 100, 2000, 2000));
  // Knowledge files are never in the saved-downloads record nor local copies.
  const auto recorded =
      saved_downloads::lookup(*app->states.find<SavedDownloads>(), fakes.folders, "dropped");
  ASSERT_TRUE(recorded.has_value());
  EXPECT_EQ(*recorded, std::nullopt);
  EXPECT_EQ(running_downloads(), 0u);
}

TEST_F(DownloadCommands, RefusedResponsesAndFailedTransfersLeaveNoFileBehind) {
  struct Case {
    std::string url;
    std::optional<std::string> key;  // none: ordinary
    PeerResponse response;
    std::uint64_t expected_bytes;
    std::string refusal;
  };
  // Leaves out the length, so the check on the head passes and the checks during and after the
  // body are reached.
  const auto open_ended = [](std::string body, std::string type) {
    PeerResponse response{200, {{"Content-Type", std::move(type)}}, std::move(body)};
    response.close_delimited = true;
    return response;
  };
  const std::string document = knowledge_address("documents/d1/file");
  const std::string media = knowledge_address("media/m1/file");
  const std::string report = knowledge_address("organizer/library/report");
  const std::string markdown = "text/markdown; charset=utf-8";
  // The report cases trace the size checks. A declared 6 bytes against an expected 5 fails at the
  // head; without a declared length, 1001 against 1000 fails on the piece that goes over, and 999
  // fails at the end. An empty body fails at the head when its length is declared as 0, and at the
  // end when it is not.
  const std::vector<Case> cases = {
      {document,
       running_key,
       {200, {{"Content-Disposition", "inline"}, {"Content-Type", "text/html"}}, "<p>"},
       0,
       "未收到文档原件，请刷新知识库后重试"},
      {document,
       running_key,
       {200, {{"Content-Type", "application/pdf"}}, "%PDF"},
       0,
       "未收到文档原件，请刷新知识库后重试"},
      {document,
       running_key,
       {200,
        {{"Content-Disposition", "Attachment; filename=a"},
         {"Content-Type", " Application/XHTML+XML "}},
        "x"},
       0,
       "未收到文档原件，请刷新知识库后重试"},
      {document,
       running_key,
       {302,
        {{"Location", "https://relay.test:16667/elsewhere"}, {"Content-Disposition", "attachment"}},
        ""},
       0,
       "设备返回 HTTP 302"},
      {media, running_key, {401, {}, ""}, 0, "设备登录状态已失效，请在设备上重新登录"},
      {media, running_key, {409, {}, ""}, 0, "账号、资料来源或原件已变化，请刷新知识库后重试"},
      {media, running_key, {502, {}, ""}, 0, "设备离线，请检查设备是否开机并联网"},
      {media, running_key, {404, {}, ""}, 0, "设备返回 HTTP 404"},
      {media,
       running_key,
       {203, {{"Content-Type", "image/png"}}, "x"},
       0,
       "原件不可用或已变化，请刷新知识库后重试"},
      {media,
       running_key,
       {200, {{"Content-Type", "application/png"}}, "x"},
       0,
       "原件不可用或已变化，请刷新知识库后重试"},
      {report,
       running_key,
       {200, {{"Content-Type", "text/plain"}}, "x"},
       0,
       "原件不可用或已变化，请刷新知识库后重试"},
      {report,
       running_key,
       {200, {{"Content-Type", markdown}}, ""},
       0,
       "原件不可用或已变化，请刷新知识库后重试"},
      {report,
       running_key,
       {200, {{"Content-Type", markdown}}, "123456"},
       5,
       "原件不可用或已变化，请刷新知识库后重试"},
      {report, running_key, open_ended(std::string(999, 'r'), markdown), 1000,
       "原件下载不完整，请重试"},
      {report, running_key, open_ended(std::string(1001, 'r'), markdown), 1000, "原件大小已变化"},
      {report, running_key, open_ended("", markdown), 0, "原件下载不完整，请重试"},
      {"https://box.test/x",
       std::nullopt,
       {409, {}, ""},
       0,
       "设备登录状态已失效，请在设备上重新登录"},
      {"https://box.test/x", std::nullopt, {500, {}, ""}, 0, "设备返回 HTTP 500"},
      {"https://box.test/loop",
       std::nullopt,
       {302, {{"Location", "/loop"}}, ""},
       0,
       "下载请求失败：too many redirects"},
  };
  for (const auto& c : cases) {
    serve(c.response);
    // c is a reference into cases, so the difference of the addresses is its index; each case gets
    // its own folder.
    const fs::path folder = picked() / std::to_string(&c - cases.data());
    dialogs.answer(folder / "out.bin");
    nlohmann::json args{{"url", c.url}, {"name", "n"}, {"expectedBytes", c.expected_bytes}};
    if (c.key) args["key"] = *c.key;
    EXPECT_EQ(call("download_file", args), c.refusal) << c.url << " " << c.response.status;
    EXPECT_EQ(files_in(folder), std::vector<std::string>{}) << c.refusal;
  }
  EXPECT_EQ(running_downloads(), 0u);

  dialogs.answer(picked() / "closed.bin");
  const auto closed = call("download_file", {{"url", "https://closed.test/x"}, {"name", "n"}});
  // Only the beginning is compared, since the rest is the wording of the connection error.
  EXPECT_TRUE(closed.starts_with("下载请求失败：")) << closed;

  // The chosen place is a folder that cannot be replaced: the part file goes again.
  serve({200, {}, "body"});
  // A file cannot be renamed over a folder, so the transfer succeeds and the move fails.
  fs::create_directories(picked() / "taken" / "inside");
  dialogs.answer(picked() / "taken");
  const auto refused = call("download_file", {{"url", "https://box.test/x"}, {"name", "n"}});
  EXPECT_TRUE(refused.starts_with("保存文件失败：")) << refused;
  EXPECT_EQ(files_in(picked() / "taken"), std::vector<std::string>{"inside"});
  for (const auto& name : files_in(picked())) EXPECT_FALSE(name.ends_with(".part")) << name;
}

TEST_F(DownloadCommands, ASecondCallForARunningKeyIsRefusedAndTheFirstStaysCancellable) {
  serve({200, {{"Content-Type", "text/markdown"}}, "late"});
  dialogs.answer(picked() / "r.md");
  // "held" in the path makes the peer wait at the gate, so this download stays running while the
  // other calls are made.
  const std::string held_address =
      "https://relay.test:16667/p/held/api/knowledge/organizer/library/report"
      "?expectedAccountUuid=acc-1&download=1";
  const auto first =
      start("download_file", {{"url", held_address}, {"name", "r"}, {"key", running_key}});
  dialogs.wait_shown(1);
  while (peer.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Refused before a dialog opens: the count stays at 1 below.
  EXPECT_EQ(call("download_file", {{"url", held_address}, {"name", "r"}, {"key", running_key}}),
            "文件正在下载");
  EXPECT_EQ(dialogs.shown().size(), 1u);
  // Asks the running entry itself, so the test sees a cancel before the download reacts to it.
  const auto still_cancelled = [&] {
    return *app->states.find<KnowledgeDownloads>()->running.with(
        [](auto& running) { return running.at(running_key).watcher().cancelled(); });
  };
  EXPECT_EQ(running_downloads(), 1u);
  EXPECT_FALSE(still_cancelled());

  // Other windows and other keys change nothing.
  EXPECT_EQ(call("cancel_knowledge_download", {{"key", running_key}}, "browser"), "null");
  EXPECT_EQ(call("cancel_knowledge_download", {{"key", "knowledge-other"}}), "null");
  EXPECT_FALSE(still_cancelled());

  EXPECT_EQ(call("cancel_knowledge_download", {{"key", running_key}}), "null");
  EXPECT_EQ(finish(first), "null");  // while the device has not answered yet
  EXPECT_EQ(running_downloads(), 0u);
  // Only now does the peer answer. settle lets the worker finish, so the checks below also cover
  // anything it does late.
  held.open();
  settle();
  EXPECT_EQ(files_in(picked()), std::vector<std::string>{});
  for (const auto& e : progress()) EXPECT_NE(e["percent"], 100) << e;
}

TEST_F(DownloadCommands, ACancelWhileTheDialogIsOpenAnswersNullAndIgnoresTheLaterAnswer) {
  const auto pending =
      start("download_file",
            {{"url", knowledge_address("documents/d1/file")}, {"name", "d"}, {"key", running_key}});
  // Makes sure that the command is waiting in the dialog before the cancel is sent.
  dialogs.wait_shown(1);
  EXPECT_EQ(call("cancel_knowledge_download", {{"key", running_key}}), "null");
  EXPECT_EQ(finish(pending), "null");
  EXPECT_EQ(running_downloads(), 0u);
  // The worker is still blocked in save_file; this answer frees it, and its choice must no longer
  // lead to a request or a folder.
  dialogs.answer(picked() / "d.pdf");
  settle();
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_FALSE(fs::exists(picked()));
  EXPECT_TRUE(progress().empty());
}

// The name comes from the address if it carries one, otherwise from the page. The last extension
// decides the filter: notes.tar.gz gives gz, shown in upper case in the filter's name, while Pdf
// keeps its case in the extension list. A name without an extension gets no filter, and "..?"
// becomes download.bin.
TEST(DownloadSaveDialog, SuggestsTheAddressesOrPagesNameWithAFilterForItsExtension) {
  struct Case {
    std::string url, name, suggested, filter;
    std::vector<std::string> extensions;
  };
  const std::vector<Case> cases = {
      {"https://box.test/f?path=a%5Cb.Pdf", "x.txt", "b.Pdf", "PDF 文件", {"Pdf"}},
      {"https://box.test/f", "notes.tar.gz", "notes.tar.gz", "GZ 文件", {"gz"}},
      {"https://box.test/f", ".env", "env", "", {}},  // cleaning drops leading dots
      {"https://box.test/f", "README", "README", "", {}},
      {"https://box.test/f", "..?", "download.bin", "BIN 文件", {"bin"}},
  };
  for (const auto& c : cases) {
    const auto dialog = save_dialog(c.url, c.name);
    EXPECT_EQ(dialog.suggested_name, c.suggested);
    EXPECT_TRUE(dialog.title.empty());
    EXPECT_TRUE(dialog.owner_label.empty());
    if (c.extensions.empty()) {
      EXPECT_TRUE(dialog.filters.empty()) << c.name;
    } else {
      ASSERT_EQ(dialog.filters.size(), 1u) << c.name;
      EXPECT_EQ(dialog.filters[0].name, c.filter);
      EXPECT_EQ(dialog.filters[0].extensions, c.extensions);
    }
  }
}

}  // namespace
}  // namespace corvane::delivery::download
