#include "corvane/printer_lan/print_file.hpp"

#include "bridge_fixture.hpp"
#include "corvane/md5.hpp"
#include "corvane/printer_lan/command.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/sha256.hpp"
#include "corvane/testing/scoped_variable.hpp"

namespace corvane::printer_lan::testing {
namespace {

const std::string print_bytes = "G1 X10 Y10\nG1 X20 Y20\n";

struct PrintFiles : BridgeFixture {
  PrintFiles() {
    serve({200, {}, print_bytes});
    session = open();
  }
  // Checksum and size are worked out from the same bytes, so the request is valid as it stands and
  // a test spoils only the member it is about.
  json download_members(const std::string& bytes = print_bytes) const {
    return {{"url", download_url}, {"sha256", sha256_hex(bytes)}, {"size", bytes.size()}};
  }
  std::string download(json members) { return on(session, "downloadFile", std::move(members)); }
  std::string download() { return download(download_members()); }
  std::vector<std::string> folder() const { return names_in(sessions_folder() / session); }
  std::size_t entries() {
    return bridge()
        .sessions.at(session)
        ->print_files.with([](auto& files) { return files.size(); })
        .value();
  }
  // The part file of the one download under way, once it holds `bytes` bytes.
  bool part_file_holds(std::size_t bytes) {
    return until([&] {
      for (const auto& name : folder()) {
        // The part file may go between the listing and this call. With an error code file_size()
        // then returns the largest value instead of throwing, which matches no expected count.
        std::error_code error;
        if (name.ends_with(".part") &&
            fs::file_size(sessions_folder() / session / name, error) == bytes)
          return true;
      }
      return false;
    });
  }

  std::string session;
};

TEST_F(PrintFiles, AVerifiedFileIsKeptUnderItsIdInTheSessionFolder) {
  const std::string text = download();
  const std::string id = json::parse(text)["fileId"];
  EXPECT_EQ(id.size(), 43u);
  // ordered_json keeps the members as written here, so the order fileId, size, md5 is checked too;
  // a sorting JSON type would put md5 before size.
  EXPECT_EQ(text, nlohmann::ordered_json(
                      {{"fileId", id}, {"size", print_bytes.size()}, {"md5", md5_hex(print_bytes)}})
                      .dump());
  // The same file downloaded again gets an id of its own and does not replace the first, which is
  // why two files and two requests are counted below.
  EXPECT_NE(json::parse(download())["fileId"], id);
  EXPECT_EQ(content(sessions_folder() / session / id), print_bytes);
  for (const auto& name : folder()) EXPECT_FALSE(name.ends_with(".part")) << name;
  EXPECT_EQ(folder().size(), 2u);
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/printer3d/app/download/" + box_file);

  const auto file = find_print_file(*bridge().sessions.at(session), id);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ((*file)->size, print_bytes.size());
  EXPECT_EQ((*file)->md5, md5_hex(print_bytes));
  EXPECT_EQ(find_print_file(*bridge().sessions.at(session), "other").error().text, no_such_file);
}

TEST_F(PrintFiles, BadAddressesChecksumsAndSizesReachNoBox) {
  const std::string prefix = "https://relay.test:16667/printer3d/app/download/";
  struct Case {
    std::string key;
    json value;
    std::string expected;
  };
  // Each row replaces one member of a valid request. With 42 characters, "%41" would make the 43rd
  // only if it were decoded, and "." makes 43 with a character that is not allowed. "downloads/"
  // with 42 characters is as long as "download/" with 43, so length alone would not tell them
  // apart. A size has to be a JSON integer: even 5.0 is refused.
  const Case cases[] = {
      {"url", "https://relay.test:443/printer3d/app/download/" + box_file, bad_download_url},
      {"url", "https://relay.test/printer3d/app/download/" + box_file, bad_download_url},
      {"url", "https://box.test:16667/printer3d/app/download/" + box_file, bad_download_url},
      {"url", "http://relay.test:16667/printer3d/app/download/" + box_file, bad_download_url},
      {"url", prefix + box_file + "?x=1", bad_download_url},
      {"url", prefix + box_file + "?", bad_download_url},
      {"url", prefix + box_file + "#f", bad_download_url},
      {"url", "https://u:p@relay.test:16667/printer3d/app/download/" + box_file, bad_download_url},
      {"url", "https://u@relay.test:16667/printer3d/app/download/" + box_file, bad_download_url},
      {"url", prefix + std::string(42, 'F'), bad_download_url},
      {"url", prefix + std::string(44, 'F'), bad_download_url},
      {"url", prefix + std::string(42, 'F') + "%41", bad_download_url},
      {"url", prefix + std::string(42, 'F') + ".", bad_download_url},
      {"url", "https://relay.test:16667/printer3d/app/downloads/" + std::string(42, 'F'),
       bad_download_url},
      {"url", "not a url", bad_download_url},
      {"url", 5, bad_parameters},
      {"sha256", std::string(64, 'A'), bad_checksum},
      {"sha256", std::string(63, 'a'), bad_checksum},
      {"sha256", std::string(65, 'a'), bad_checksum},
      {"sha256", std::string(63, 'a') + "g", bad_checksum},
      {"sha256", 1, bad_parameters},
      {"size", 0, bad_file_size},
      {"size", 536'870'913, bad_file_size},
      {"size", -1, bad_file_size},
      {"size", "5", bad_file_size},
      {"size", 1.5, bad_file_size},
      {"size", 5.0, bad_file_size},
      {"size", nullptr, bad_file_size},
  };
  for (const auto& c : cases) {
    json members = download_members();
    members[c.key] = c.value;
    EXPECT_EQ(download(members), c.expected) << c.key << " " << c.value;
  }
  for (const char* key : {"url", "sha256", "size"}) {
    json members = download_members();
    members.erase(key);
    // A missing size is answered like a wrong one, while a missing url or sha256 counts as bad
    // parameters.
    EXPECT_EQ(download(members), std::string(key) == "size" ? bad_file_size : bad_parameters)
        << key;
  }
  EXPECT_TRUE(peer.requests().empty());
  // The largest size passes the checks: the box is asked, and its answer is refused.
  json largest = download_members();
  // 512 * 1024 * 1024, one less than the size refused above. The box still sends its 22 bytes, so
  // the download fails on the length.
  largest["size"] = 536'870'912;
  EXPECT_EQ(download(largest), download_unverified);
  EXPECT_EQ(peer.requests().size(), 1u);
  EXPECT_TRUE(folder().empty());
}

TEST_F(PrintFiles, WhatTheBoxSendsMustMatchByteForByte) {
  struct Case {
    std::string what;
    PeerResponse answer;
    std::string expected;
  };
  const std::string one_less = print_bytes.substr(1), one_more = print_bytes + "!";
  // The good file has 22 bytes, so the short ones have 21 and the long one 23. The redirect names
  // a valid download address and is refused all the same. The wrong bytes have the right length,
  // so only the checksum can tell.
  const Case cases[] = {
      {"one byte short", {200, {}, one_less, true}, download_unverified},
      {"a shorter declared length", {200, {}, one_less}, download_unverified},
      {"a longer declared length", {200, {}, one_more}, download_unverified},
      {"not found", {404, {}, print_bytes}, download_unverified},
      {"a redirect", {302, {{"Location", download_url}}, print_bytes}, download_unverified},
      {"the wrong bytes", {200, {}, std::string(print_bytes.size(), 'x')}, download_unverified},
  };
  for (const auto& c : cases) {
    serve(c.answer);
    EXPECT_EQ(download(), c.expected) << c.what;
    // A failed download leaves neither a part file in the folder nor an entry in the session's
    // list.
    EXPECT_TRUE(folder().empty()) << c.what;
    EXPECT_EQ(entries(), 0u) << c.what;
  }
  // One byte too many is refused as it arrives, while the box holds the connection open.
  PeerResponse longer{200, {}, one_more, true};
  longer.after_body = [this] { release.wait(); };
  serve(longer);
  // This has to return before the box is released on the next line; a client that waited for the
  // end of the body would get stuck here.
  EXPECT_EQ(download(), download_too_long);
  release.open();
  EXPECT_TRUE(folder().empty());
  // The session is as usable as before.
  serve({200, {}, print_bytes});
  EXPECT_EQ(json::parse(download())["size"], print_bytes.size());
  EXPECT_EQ(entries(), 1u);
}

TEST_F(PrintFiles, FourFilesAtMostUntilOneIsStopped) {
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(json::parse(download())["fileId"]);
  EXPECT_EQ(download(), too_many_files);
  // The fifth download was refused before the box was asked.
  EXPECT_EQ(peer.requests().size(), 4u);
  EXPECT_EQ(on(session, "stopFile", {{"fileId", ids[0]}}), "null");
  EXPECT_FALSE(fs::exists(sessions_folder() / session / ids[0]));
  // Stopping a file twice, or one that never existed, succeeds, so the page can repeat the call
  // without harm.
  EXPECT_EQ(on(session, "stopFile", {{"fileId", ids[0]}}), "null");
  EXPECT_EQ(on(session, "stopFile", {{"fileId", "never"}}), "null");
  EXPECT_EQ(on(session, "stopFile", {{"fileId", 1}}), bad_parameters);
  ids[0] = json::parse(download())["fileId"];
  EXPECT_EQ(entries(), 4u);

  // A file that cannot be deleted stays listed, so the page can try again.
  const fs::path stuck = sessions_folder() / session / ids[1];
  fs::remove(stuck);
  // A directory with something in it stands where the file was; fs::remove() deletes only empty
  // ones, so the stop fails.
  fs::create_directories(stuck / "inside");
  EXPECT_EQ(on(session, "stopFile", {{"fileId", ids[1]}}), file_not_removed);
  EXPECT_EQ(entries(), 4u);
  fs::remove_all(stuck);
  // With nothing left at the path the stop succeeds and the entry goes, from four down to three.
  EXPECT_EQ(on(session, "stopFile", {{"fileId", ids[1]}}), "null");
  EXPECT_EQ(entries(), 3u);

  // Another session sees none of them.
  const std::string other = open();
  EXPECT_EQ(find_print_file(*bridge().sessions.at(other), ids[2]).error().text, no_such_file);
}

TEST_F(PrintFiles, ClosingTheSessionEndsItsDownloadAndRemovesItsFolder) {
  PeerResponse partial{200, {}, print_bytes.substr(0, 5), true};
  partial.after_body = [this] { release.wait(); };
  serve(partial);
  auto members = download_members();
  members["sessionId"] = session;
  const auto pending = start(request("downloadFile", members));
  // Five of the 22 bytes are on disk and the box is holding the rest back, so the close meets a
  // download that is really under way.
  ASSERT_TRUE(part_file_holds(5));
  // The page's answer comes before the folder has gone.
  EXPECT_EQ(on(session, "close"), "null");
  EXPECT_EQ(finish(pending), session_closed);
  release.open();
  // Only after the tasks have settled can the folder be expected to be gone.
  settle();
  EXPECT_FALSE(fs::exists(sessions_folder() / session));
}

TEST_F(PrintFiles, FourActionsAtATimeButClosingAlwaysGetsThrough) {
  std::vector<corvane::testing::PendingCall> downloads;
  hold_answers();
  auto members = download_members();
  members["sessionId"] = session;
  for (int i = 0; i < 4; ++i) downloads.push_back(start(request("downloadFile", members)));
  // All four requests have reached the box and wait there, so each download holds its permit when
  // the next calls are made.
  ASSERT_TRUE(until([&] { return held_requests.load() == 4; }));
  EXPECT_EQ(on(session, "md5", {{"text", ""}}), busy);
  EXPECT_EQ(on(session, "downloadFile", download_members()), busy);
  EXPECT_EQ(on(session, "stopFile", {{"fileId", "none"}}), "null");
  // Another session has permits of its own.
  const std::string other = open();
  EXPECT_EQ(on(other, "md5", {{"text", ""}}), R"({"hex":"d41d8cd98f00b204e9800998ecf8427e"})");
  EXPECT_EQ(on(session, "close"), "null");
  for (const auto& pending : downloads) EXPECT_EQ(finish(pending), session_closed);
}

TEST_F(PrintFiles, APermitIsReturnedWhenItsActionFails) {
  serve({500, {}, ""});
  // Six is more than the four permits and the four file places: if a failure kept either, the
  // later rounds would be refused for that instead. This loop fails after asking the box, the next
  // one in the checks before it.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(download(), download_unverified);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(download({{"url", "bad"}}), bad_download_url);
  EXPECT_EQ(on(session, "md5", {{"text", ""}}), R"({"hex":"d41d8cd98f00b204e9800998ecf8427e"})");
}

TEST_F(PrintFiles, AProxyInTheEnvironmentIsNotUsed) {
  const char* old = std::getenv("https_proxy");
  // Copied before setenv(), which may invalidate the pointer from getenv().
  const std::string kept = old ? old : "";
  // A client that followed the variable would turn to port 1 of this machine instead of the box,
  // and the answer would carry no fileId.
  setenv("https_proxy", "http://127.0.0.1:1", 1);
  const std::string answer = download();
  // Put back before the check, so later tests in this process see the environment as it was,
  // including whether the variable was set at all.
  if (old)
    setenv("https_proxy", kept.c_str(), 1);
  else
    unsetenv("https_proxy");
  EXPECT_NE(answer.find("fileId"), std::string::npos) << answer;
}

}  // namespace
}  // namespace corvane::printer_lan::testing
