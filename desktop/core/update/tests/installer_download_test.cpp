#include "corvane/update/installer_download.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "corvane/update/prepared_record.hpp"
#include "corvane/update/signature.hpp"
#include "installer_fixture.hpp"

namespace corvane::update {
namespace {

namespace fs = std::filesystem;
using test_keys::bytes_of;
using test_keys::InstallerFixture;
using testing::PeerResponse;

const std::string release_path = "/releases/Pelicorn-Setup-1.2.3.exe";
const std::string release_url = "https://file.harrowin.cn" + release_path;
const std::string installer_bytes = std::string("MZ\x90\x00", 4) + std::string(5000, 'i');

nlohmann::json progress_of(std::int32_t percent, std::uint64_t received, std::uint64_t total) {
  return {{"percent", percent}, {"received", received}, {"total", total}};
}

struct InstallerDownload : InstallerFixture {
  std::string download(nlohmann::json extra = nlohmann::json::object(),
                       const std::string& label = "main") {
    nlohmann::json args{{"url", release_url}, {"name", "Pelicorn-Setup-1.2.3.exe"}};
    if (extra.is_object()) args.update(extra);
    return call("download_update", args, label);
  }
  fs::path installer = updates_dir / "Pelicorn-Setup-1.2.3.exe";
  fs::path record = updates_dir / "Pelicorn-Setup-1.2.3.prepared.json";
};

TEST_F(InstallerDownload, TheListingComesFromTheDefaultAddressUnreadAndFromAnyWindow) {
  serve("/dl/", {.body = "[{\"version\":\"1.2.3\"}]\n"});
  serve("/other/list.txt", {.body = "any \xff text"});
  EXPECT_EQ(call("update_listing"), nlohmann::json("[{\"version\":\"1.2.3\"}]\n").dump());
  EXPECT_EQ(call("update_listing", {{"url", "https://file.harrowin.cn/other/list.txt"}}, "browser"),
            nlohmann::json("any \uFFFD text").dump());
  EXPECT_EQ(requested(), (std::vector<std::string>{"/dl/", "/other/list.txt"}));
  EXPECT_EQ(peer.requests()[0].header("host"), "harrowin.cn");
}

TEST_F(InstallerDownload, TheListingFailsBeforeTheNetworkOnAnAddressOutsideTheRules) {
  serve("/broken", {.status = 503});
  serve("/cut", {.headers = {{"Content-Length", "100"}}, .body = "short", .close_delimited = true});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://example.com/dl/", "不受信任的更新来源：example.com"},
      {"https://cdn.file.harrowin.cn/dl/", "不受信任的更新来源：cdn.file.harrowin.cn"},
      {"http://harrowin.cn/dl/", "更新地址必须是 https"},
      {"https://harrowin.cn:8443/dl/", "更新地址包含不允许的认证信息或端口"},
      {"not a url", "更新地址不合法：not a url"},
  };
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(call("update_listing", {{"url", url}}), expected) << url;
  EXPECT_TRUE(requested().empty());
  EXPECT_EQ(call("update_listing", {{"url", "https://harrowin.cn/broken"}}),
            "更新服务返回 HTTP 503");
  EXPECT_TRUE(call("update_listing", {{"url", "https://harrowin.cn/cut"}})
                  .starts_with("读取更新内容失败："));
  app->settings.network.routes[0] = {"harrowin.cn", 443, "127.0.0.1", 1};
  EXPECT_TRUE(call("update_listing").starts_with("无法连接更新服务，请检查网络后重试："));
}

// Bodies held whole have a ceiling: the listing in memory, an installer
// when it is read back to be verified.
TEST_F(InstallerDownload, TheListingAndTheInstallerHaveACeiling) {
  serve("/dl/full", {.body = std::string(listing_limit, 'l')});
  serve("/dl/over", {.body = std::string(listing_limit + 1, 'l')});
  EXPECT_EQ(call("update_listing", {{"url", "https://harrowin.cn/dl/full"}}).size(),
            listing_limit + 2);
  EXPECT_EQ(call("update_listing", {{"url", "https://harrowin.cn/dl/over"}}),
            "读取更新内容失败：the answer's body is larger than 4194304 bytes");

  serve(release_path, {.headers = {{"Content-Length", std::to_string(installer_limit + 1)}},
                       .body = installer_bytes,
                       .close_delimited = true});
  serve(release_path + ".sig", {.body = signer.signature(installer_bytes)});
  EXPECT_EQ(download(), "下载中断：the answer's body is larger than 536870912 bytes");
  EXPECT_TRUE(update_files().empty());
}

TEST_F(InstallerDownload, AVerifiedInstallerIsMovedIntoPlaceWithItsRecord) {
  publish(release_path, installer_bytes);
  const auto answer = download();
  EXPECT_EQ(answer, nlohmann::json(installer.string()).dump());
  EXPECT_EQ(requested(), (std::vector<std::string>{release_path + ".sig", release_path}));
  EXPECT_EQ(update_files(), (std::vector<std::string>{"Pelicorn-Setup-1.2.3.exe",
                                                      "Pelicorn-Setup-1.2.3.prepared.json"}));
  EXPECT_EQ(read(installer), installer_bytes);
  const nlohmann::ordered_json expected{{"name", "Pelicorn-Setup-1.2.3.exe"},
                                        {"sha256", sha256_hex(bytes_of(installer_bytes))},
                                        {"signature", signer.signature(installer_bytes)}};
  EXPECT_EQ(read(record), expected.dump());
  // Done within 150 ms on this clock: the first and the final event only.
  EXPECT_EQ(progress(),
            (std::vector<nlohmann::json>{progress_of(0, 0, 5004), progress_of(100, 5004, 5004)}));
}

TEST_F(InstallerDownload, AGivenSignatureIsUsedAsPassedAndABlankOneIsFetched) {
  serve(release_path, {.body = installer_bytes});
  const std::string passed = " \n" + signer.signature(installer_bytes) + "\r\n";
  ASSERT_EQ(download({{"signature", passed}}), nlohmann::json(installer.string()).dump());
  EXPECT_EQ(requested(), std::vector<std::string>{release_path});
  EXPECT_EQ(nlohmann::json::parse(read(record))["signature"], passed);

  serve(release_path + ".sig", {.body = signer.signature(installer_bytes)});
  ASSERT_EQ(download({{"signature", "  \t"}, {"sha256", " "}}),
            nlohmann::json(installer.string()).dump());
  EXPECT_EQ(requested(),
            (std::vector<std::string>{release_path, release_path + ".sig", release_path}));
  EXPECT_EQ(nlohmann::json::parse(read(record))["sha256"], sha256_hex(bytes_of(installer_bytes)))
      << "a blank digest is not checked, the record still carries the computed one";
}

TEST_F(InstallerDownload, RefusalsLeaveNoPartialFile) {
  const auto good_signature = signer.signature(installer_bytes);
  struct Case {
    std::string name;
    nlohmann::json args;
    PeerResponse installer, signature;
    std::string expected;  // a prefix for texts that end in the client's description
  };
  const std::string wrong_digest(64, 'a');
  const std::vector<Case> cases = {
      {"extension in capitals",
       {{"name", "Pelicorn-Setup.EXE"}},
       {},
       {},
       "更新包必须是 Windows 安装程序"},
      {"only dots and spaces around exe",
       {{"name", " ..exe.. "}},
       {},
       {},
       "更新包必须是 Windows 安装程序"},
      {"untrusted host",
       {{"url", "https://example.com/a.exe"}},
       {},
       {},
       "不受信任的更新来源：example.com"},
      {"no signature", {}, {.body = installer_bytes}, {.status = 404}, "更新签名缺失，已阻止安装"},
      {"signature too long",
       {},
       {.body = installer_bytes},
       {.body = std::string(16385, 'A')},
       "更新签名无效"},
      {"signature of the limit's size",
       {},
       {.body = installer_bytes},
       {.body = std::string(16384, 'A')},
       "更新签名格式不正确：Invalid encoding in minisign data"},
      {"installer missing",
       {},
       {.status = 404},
       {.body = good_signature},
       "下载失败，服务器返回 HTTP 404"},
      {"wrong digest",
       {{"sha256", wrong_digest}},
       {.body = installer_bytes},
       {.body = good_signature},
       "安装包校验未通过，可能在传输中损坏，请重新下载"},
      {"tampered installer",
       {},
       {.body = installer_bytes + "!"},
       {.body = good_signature},
       "安装包签名验证未通过，已阻止安装。请到官网重新下载"},
      {"signature by another key",
       {},
       {.body = installer_bytes},
       {.body = test_keys::TestSigner().signature(installer_bytes)},
       "安装包签名验证未通过，已阻止安装。请到官网重新下载"},
      {"empty installer", {}, {.body = ""}, {.body = good_signature}, "安装包为空，请重新下载"},
      {"body cut short",
       {},
       {.headers = {{"Content-Length", "9000"}}, .body = installer_bytes, .close_delimited = true},
       {.body = good_signature},
       "下载中断："},
  };
  for (const auto& c : cases) {
    serve(release_path, c.installer);
    serve(release_path + ".sig", c.signature);
    const auto got = download(c.args);
    EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    EXPECT_TRUE(update_files().empty()) << c.name;
  }
  EXPECT_TRUE(progress().size() > 0) << "the streaming cases did report progress";
}

TEST_F(InstallerDownload, NetworkFailuresAreReportedAsSendFailures) {
  publish(release_path, installer_bytes);
  app->settings.network.routes[1] = {"file.harrowin.cn", 443, "127.0.0.1", 1};
  EXPECT_EQ(download(), "无法取得更新签名");
  EXPECT_TRUE(
      download({{"signature", signer.signature(installer_bytes)}}).starts_with("下载请求失败："));
  EXPECT_TRUE(update_files().empty());
}

TEST_F(InstallerDownload, AStalePartialFileIsStartedAfresh) {
  fs::create_directories(updates_dir);
  write(updates_dir / "Pelicorn-Setup-1.2.3.exe.part", std::string(20000, 'x'));
  publish(release_path, installer_bytes);
  ASSERT_EQ(download(), nlohmann::json(installer.string()).dump());
  EXPECT_EQ(read(installer), installer_bytes);
  EXPECT_EQ(requested().back(), release_path) << "no range asked for";
  EXPECT_EQ(peer.requests().back().header("range"), "");
}

// A link planted where the partial file goes is not followed: the file it
// points at is left alone and nothing is prepared.
TEST_F(InstallerDownload, APartialFileNameThatIsALinkIsRefused) {
  fs::create_directories(updates_dir);
  const auto elsewhere = root.path() / "elsewhere.txt";
  write(elsewhere, "someone else's");
  fs::create_symlink(elsewhere, updates_dir / "Pelicorn-Setup-1.2.3.exe.part");
  publish(release_path, installer_bytes);
  EXPECT_EQ(download(), "创建文件失败：" + std::generic_category().message(ELOOP));
  EXPECT_EQ(read(elsewhere), "someone else's");
  EXPECT_FALSE(fs::exists(installer));
  EXPECT_FALSE(fs::exists(prepared_record_path(installer)));
}

TEST_F(InstallerDownload, ProgressIsPacedAndTotalNeverBelowReceived) {
  // Every reading of the clock moves it on by 200 ms, so each piece may report.
  tick = std::chrono::milliseconds(200);
  const std::string half(3000, 'a');
  const std::string contents = "MZ" + half + half;
  serve(release_path, {.body = "MZ" + half, .pause = std::chrono::milliseconds(30), .rest = half});
  serve(release_path + ".sig", {.body = signer.signature(contents)});
  ASSERT_EQ(download(), nlohmann::json(installer.string()).dump());
  auto events = progress();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), progress_of(0, 0, 6002));
  EXPECT_EQ(events.back(), progress_of(100, 6002, 6002));
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_GT(events[i]["percent"], events[i - 1]["percent"]) << events[i].dump();
    EXPECT_EQ(events[i]["total"], 6002);
  }

  // Without an announced size: -1 first, one further -1, then 100.
  const auto before = events.size();
  serve(release_path, {.body = "MZ" + half,
                       .close_delimited = true,
                       .pause = std::chrono::milliseconds(30),
                       .rest = half});
  ASSERT_EQ(download(), nlohmann::json(installer.string()).dump());
  events = progress();
  ASSERT_EQ(events.size(), before + 3);
  events.erase(events.begin(), events.begin() + std::ptrdiff_t(before));
  EXPECT_EQ(events[0], progress_of(-1, 0, 0));
  EXPECT_EQ(events[1]["percent"], -1);
  EXPECT_EQ(events[1]["total"], events[1]["received"]);
  EXPECT_EQ(events[2], progress_of(100, 6002, 6002));
}

TEST_F(InstallerDownload, ADownloadIsRefusedWhileAnotherRunsAndFromOtherWindows) {
  publish(release_path, installer_bytes);
  EXPECT_EQ(download({}, "browser"), "不允许此页面管理更新");
  EXPECT_TRUE(requested().empty());

  testing::Gate arrived, release;
  holds[release_path] = [&] {
    arrived.open();
    release.wait();
  };
  const auto first =
      start("download_update", {{"url", release_url}, {"name", "Pelicorn-Setup-1.2.3.exe"}});
  arrived.wait();
  EXPECT_EQ(download(), "更新包正在准备或安装，请稍后重试");
  EXPECT_EQ(call("pending_update", {{"name", "Pelicorn-Setup-1.2.3.exe"}}), "null");
  EXPECT_EQ(
      call("apply_update",
           {{"path", installer.string()}, {"automatic", false}, {"expectedVersion", "1.2.3"}}),
      "更新包正在准备或安装，请稍后重试");
  EXPECT_EQ(call("update_listing", {{"url", "https://harrowin.cn/none"}}), "更新服务返回 HTTP 404")
      << "listings may run at any time";
  release.open();
  EXPECT_EQ(finish(first), nlohmann::json(installer.string()).dump());
  holds.clear();
  EXPECT_EQ(download(), nlohmann::json(installer.string()).dump());
}

TEST_F(InstallerDownload, ARecordThatCannotBeWrittenLeavesTheInstallerWithoutOne) {
  publish(release_path, installer_bytes);
  fs::create_directories(updates_dir);
  fs::create_symlink("/dev/full", updates_dir / "Pelicorn-Setup-1.2.3.prepared.json.part");
  EXPECT_EQ(download(), "无法保存更新记录");
  EXPECT_EQ(read(installer), installer_bytes);
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(call("pending_update", {{"name", "Pelicorn-Setup-1.2.3.exe"},
                                    {"sha256", sha256_hex(bytes_of(installer_bytes))},
                                    {"signature", signer.signature(installer_bytes)}}),
            "null");
}

}  // namespace
}  // namespace corvane::update
