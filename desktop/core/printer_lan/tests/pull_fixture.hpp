#pragma once
// The bridge with print files of its own making: a session's file is
// written into its folder and listed as a verified download would be, so
// the pull server's tests need no print box. `PullLan` adds the test LAN:
// the session's printer is the LAN's far address, and what the printer
// fetches goes over the pair.

#include <regex>

#include "bridge_fixture.hpp"
#include "corvane/printer_lan/print_file.hpp"
#include "corvane/printer_lan/pull_server.hpp"
#include "corvane/testing/lan_namespace.hpp"
#include "corvane/testing/raw_http_client.hpp"

namespace corvane::printer_lan::testing {

// 1,000 bytes that differ from place to place, so a wrong range shows.
inline std::string thousand_bytes() {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>('!' + (i * 7 + i / 91) % 90);
  return bytes;
}

// Where a pull URL points.
struct PullUrl {
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};

inline std::optional<PullUrl> pull_url_of(const std::string& answer) {
  const auto parsed = json::parse(answer, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("url")) return std::nullopt;
  static const std::regex form(R"(http://([0-9.]+):([0-9]+)(/[A-Za-z0-9_-]{43}))");
  std::smatch parts;
  const std::string url = parsed["url"];
  if (!std::regex_match(url, parts, form)) return std::nullopt;
  return PullUrl{parts[1], static_cast<std::uint16_t>(std::stoi(parts[2])), parts[3]};
}

struct PullFiles : BridgeFixture {
  std::shared_ptr<PrinterSession> session_of(const std::string& id) {
    return bridge().sessions.at(id);
  }
  // Lists `bytes` as the print file `file_id` of the session; its path.
  fs::path add_file(const std::string& session, const std::string& file_id,
                    const std::string& bytes) {
    const auto listed = session_of(session);
    const fs::path path = listed->folder() / file_id;
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_TRUE(listed->print_files.with([&](auto& files) {
      files[file_id] = std::make_shared<const PrintFile>(PrintFile{path, "", bytes.size()});
    }));
    return path;
  }
  std::string serve(const std::string& session, const std::string& file_id,
                    const std::string& id = "req-1") {
    return on(session, "serveFile", {{"fileId", file_id}, {"id", id}});
  }
  // The "progress" payloads for the transfer `id` so far.
  std::vector<json> progress_of(const std::string& id) {
    fakes.loop.drain();
    std::vector<json> payloads;
    for (const auto& event : fakes.windows.events())
      if (event.name == "printer-lan-event" && event.payload["type"] == "progress" &&
          event.payload["payload"]["id"] == id)
        payloads.push_back(event.payload["payload"]);
    return payloads;
  }
};

struct PullLan : PullFiles {
  void SetUp() override {
    auto made = corvane::testing::LanNamespace::create();
    if (!made) GTEST_SKIP() << made.error().text;
    lan = std::move(*made);
  }
  void TearDown() override {
    bind_account(app->states, std::nullopt);
    settle();
  }
  std::string open_printer(const std::string& protocol = "anycubic") {
    return json::parse(call(
        request("open", {{"host", lan->peer_address()}, {"protocol", protocol}})))["sessionId"];
  }
  // A served 1,000-byte file "f1" of a new session.
  PullUrl served_thousand(std::string* session_out = nullptr) {
    const std::string session = open_printer();
    add_file(session, "f1", thousand_bytes());
    const std::string answer = serve(session, "f1");
    const auto url = pull_url_of(answer);
    EXPECT_TRUE(url) << answer;
    if (session_out) *session_out = session;
    return url.value_or(PullUrl{});
  }
  // What the printer gets for one raw request.
  std::string exchange(const PullUrl& url, std::string_view request) {
    return corvane::testing::lan_exchange(*lan, url.host, url.port, request);
  }
  std::string get(const PullUrl& url, const std::string& headers = "",
                  const std::string& method = "GET") {
    return exchange(url, method + " " + url.path + " HTTP/1.1\r\nHost: " + url.host + "\r\n" +
                             headers + "\r\n");
  }

  std::unique_ptr<corvane::testing::LanNamespace> lan;
};

}  // namespace corvane::printer_lan::testing
