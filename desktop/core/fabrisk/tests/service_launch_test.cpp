#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "corvane/fabrisk/main_page.hpp"
#include "corvane/json_text.hpp"
#include "workbench_fixture.hpp"

namespace corvane::fabrisk {
namespace {

using nlohmann::json;
using ::testing::MatchesRegex;
using testing::WorkbenchFixture;

using WorkbenchLaunch = WorkbenchFixture;

// The role passwords a handshake line carried, checked for its exact form.
std::map<std::string, std::string> handshake_passwords(const json& handshake) {
  EXPECT_TRUE(handshake["line_feed"].get<bool>());
  const std::string line = handshake["line"].get<std::string>();
  const auto parsed = json::parse(line, nullptr, false);
  EXPECT_TRUE(parsed.is_object()) << line;
  if (!parsed.is_object()) return {};
  EXPECT_EQ(json_text(parsed).value(), line) << "compact";
  std::map<std::string, std::string> passwords;
  for (const auto& [role, password] : parsed.items()) {
    EXPECT_THAT(password.get<std::string>(), MatchesRegex("[0-9a-f]{64}"));
    passwords[role] = password.get<std::string>();
  }
  EXPECT_EQ(passwords.size(), 3u);
  EXPECT_EQ(
      std::set<std::string>({passwords["workspace"], passwords["ssh"], passwords["ble"]}).size(),
      3u);
  return passwords;
}

TEST_F(WorkbenchLaunch,
       StartsTheProgramAsShippedHandsItOneLineOfFreshPasswordsAndAnswersItsSession) {
  script({{"line", good_line()}});
  const auto first = launch("");
  ASSERT_TRUE(first) << first.error().text;
  const auto printed = awaited("printed");
  const auto port = std::to_string(printed["ports"]["workspace"].get<int>());
  const auto realm = printed["realms"]["workspace"].get<std::string>();
  EXPECT_THAT(realm, MatchesRegex("fabrisk-[0-9a-f]{32}"));
  EXPECT_EQ(json_text(first->json()).value(), R"({"url":"http://127.0.0.1:)" + port +
                                                  R"(/workspace/","account":"","generation":")" +
                                                  realm + R"("})");

  const auto start = events("start").at(0);
  EXPECT_EQ(start["program"], program().string());
  EXPECT_EQ(start["args"], json({"--port", "0", "--parent-origin", "corvane://localhost",
                                 "--archive-account", "", "--stop-on-stdin-close"}));
  EXPECT_EQ(start["cwd"], service_dir().string());
  EXPECT_EQ(start["stderr"], "/dev/null");
  const auto passwords = handshake_passwords(events("handshake").at(0));
  EXPECT_EQ(passwords.count("workspace"), 1u);

  ASSERT_TRUE(stop());
  const auto eof = events("eof");
  ASSERT_EQ(eof.size(), 1u);
  EXPECT_EQ(eof[0]["extra_bytes"], 0) << "exactly one line reached the service";

  const auto second = launch("uuid:a");
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(second->account, "uuid:a");
  EXPECT_EQ(events("start").at(1)["args"][5], "uuid:a");
  const auto again = handshake_passwords(events("handshake").at(1));
  for (const auto& [role, password] : again) EXPECT_NE(password, passwords.at(role)) << role;
}

TEST_F(WorkbenchLaunch, AMissingOrForeignProgramFileStartsNothing) {
  script({{"line", good_line()}});
  std::filesystem::remove(program());
  EXPECT_EQ(launch("").error().text, not_shipped);
  std::filesystem::create_directory(program());
  EXPECT_EQ(launch("").error().text, not_shipped) << "a directory of that name";
  std::filesystem::remove(program());
  const auto real = install_dir() / "real-service";
  std::filesystem::copy_file(CORVANE_FAKE_FABRISK_SERVICE, real);
  std::filesystem::create_symlink(real, program());
  EXPECT_EQ(launch("").error().text, not_shipped) << "a link to a real program";
  EXPECT_FALSE(service_exe_path_exists(install_dir()));
  // The install check comes before the lock: a broken one is not reached.
  runtime.service->poison();
  EXPECT_EQ(launch("").error().text, not_shipped);
  EXPECT_TRUE(events("start").empty());

  runtime = Runtime{};
  std::filesystem::remove(program());
  std::filesystem::copy_file(CORVANE_FAKE_FABRISK_SERVICE, program());
  ::chmod(program().c_str(), 0644);
  EXPECT_TRUE(service_exe_path_exists(install_dir()));
  EXPECT_EQ(launch("").error().text, cannot_start);
  EXPECT_TRUE(slot_empty());
  EXPECT_TRUE(events("start").empty());
}

// A ready line's case: the line the fake prints (or raw bytes, or a partial
// line it exits after), the roles it listens for, and the answer expected:
// a failure text, or the roles granted.
struct ReadyCase {
  std::string name;
  json script;
  std::string failure;               // empty: accepted
  std::vector<std::string> granted;  // on acceptance: the roles with a grant
};

std::string ready_with(const std::string& access) {
  return R"({"type":"fabrisk:ready","url":"http://127.0.0.1:{port:workspace}/workspace/","access":)" +
         access + "}\n";
}
std::string with_url(const std::string& url) {
  return R"({"type":"fabrisk:ready","url":")" + url +
         R"(","access":[{"role":"workspace","port":{port:workspace},"realm":"{realm:workspace}"}]})"
         "\n";
}
const std::string workspace_record =
    R"({"role":"workspace","port":{port:workspace},"realm":"{realm:workspace}"})";
const json all_roles = json::array({"workspace", "ssh", "ble"});

std::vector<ReadyCase> ready_cases() {
  const std::string hex31 = std::string(31, 'a');
  return {
      {"reordered, with extras",
       {{"line",
         R"({"access":[{"extra":{"a":[1,{"b":null}]},"realm":"{realm:workspace}","port":{port:workspace},"role":"workspace","v":2}],)"
         R"("url":"http://127.0.0.1:{port:workspace}/workspace/","type":"fabrisk:ready","version":"1.4.0"})"
         "\n"}},
       "",
       {"workspace"}},
      {"array forms",
       {{"line",
         R"(["fabrisk:ready","http://127.0.0.1:{port:workspace}/workspace/",[["workspace",{port:workspace},"{realm:workspace}"]]])"
         "\n"}},
       "",
       {"workspace"}},
      {"white space before the line feed",
       {{"line",
         WorkbenchFixture::good_line().insert(WorkbenchFixture::good_line().size() - 1, " \t\r")}},
       "",
       {"workspace"}},
      {"only the workspace", {{"line", WorkbenchFixture::good_line()}}, "", {"workspace"}},
      {"all three roles",
       {{"listen", all_roles},
        {"line", ready_with("[" + workspace_record +
                            R"(,{"role":"ssh","port":{port:ssh},"realm":"{realm:ssh}"},)"
                            R"({"role":"ble","port":{port:ble},"realm":"{realm:ble}"}])")}},
       "",
       {"workspace", "ssh", "ble"}},
      {"no access",
       {{"line", R"({"type":"fabrisk:ready","url":"http://127.0.0.1:{port:workspace}/workspace/"})"
                 "\n"}},
       entry_grant_missing,
       {}},
      {"empty access", {{"line", ready_with("[]")}}, entry_grant_missing, {}},
      {"only ssh",
       {{"listen", all_roles},
        {"line", ready_with(R"([{"role":"ssh","port":{port:ssh},"realm":"{realm:ssh}"}])")}},
       entry_grant_missing,
       {}},
      {"type ready",
       {{"line",
         R"({"type":"ready","url":"http://127.0.0.1:{port:workspace}/workspace/","access":[)" +
             workspace_record + "]}\n"}},
       address_invalid,
       {}},
      {"leading zero",
       {{"line", with_url("http://127.0.0.1:0{port:workspace}/workspace/")}},
       address_invalid,
       {}},
      {"query",
       {{"line", with_url("http://127.0.0.1:{port:workspace}/workspace/?a=1")}},
       address_invalid,
       {}},
      {"fragment",
       {{"line", with_url("http://127.0.0.1:{port:workspace}/workspace/#top")}},
       address_invalid,
       {}},
      {"user information",
       {{"line", with_url("http://u@127.0.0.1:{port:workspace}/workspace/")}},
       address_invalid,
       {}},
      {"host name",
       {{"line", with_url("http://localhost:{port:workspace}/workspace/")}},
       address_invalid,
       {}},
      {"https",
       {{"line", with_url("https://127.0.0.1:{port:workspace}/workspace/")}},
       address_invalid,
       {}},
      {"path without its slash",
       {{"line", with_url("http://127.0.0.1:{port:workspace}/workspace")}},
       address_invalid,
       {}},
      {"port 80 written",
       {{"line", with_url("http://127.0.0.1:80/workspace/")}},
       address_invalid,
       {}},
      {"port 0", {{"line", with_url("http://127.0.0.1:0/workspace/")}}, address_invalid, {}},
      {"no port", {{"line", with_url("http://127.0.0.1/workspace/")}}, address_invalid, {}},
      {"bad address before a bad role",
       {{"line",
         R"({"type":"fabrisk:ready","url":"http://localhost:{port:workspace}/workspace/","access":[{"role":"admin","port":{port:workspace},"realm":"{realm:workspace}"}]})"
         "\n"}},
       address_invalid,
       {}},
      {"unknown role",
       {{"line",
         ready_with(R"([{"role":"admin","port":{port:workspace},"realm":"{realm:workspace}"}])")}},
       role_invalid,
       {}},
      {"foreign realm",
       {{"line",
         ready_with(R"([{"role":"workspace","port":{port:workspace},"realm":"other-0123"}])")}},
       realm_invalid,
       {}},
      {"two ssh records",
       {{"listen", all_roles},
        {"line", ready_with("[" + workspace_record +
                            R"(,{"role":"ssh","port":{port:ssh},"realm":"{realm:ssh}"},)"
                            R"({"role":"ssh","port":{port:ble},"realm":"{realm:ble}"}])")}},
       port_grant_invalid,
       {}},
      {"ssh and ble on one port",
       {{"listen", all_roles},
        {"line", ready_with("[" + workspace_record +
                            R"(,{"role":"ssh","port":{port:ssh},"realm":"{realm:ssh}"},)"
                            R"({"role":"ble","port":{port:ssh},"realm":"{realm:ble}"}])")}},
       port_grant_invalid,
       {}},
      {"ssh on the page's port",
       {{"listen", all_roles},
        {"line", ready_with("[" + workspace_record +
                            R"(,{"role":"ssh","port":{port:workspace},"realm":"{realm:ssh}"}])")}},
       port_grant_invalid,
       {}},
      {"workspace on another port",
       {{"listen", all_roles},
        {"line",
         ready_with(R"([{"role":"workspace","port":{port:ssh},"realm":"{realm:workspace}"}])")}},
       port_grant_invalid,
       {}},
      {"record on port 0",
       {{"line", ready_with("[" + workspace_record +
                            R"(,{"role":"ssh","port":0,"realm":"{realm:workspace}"}])")}},
       port_grant_invalid,
       {}},
      {"upper-case realm",
       {{"line", ready_with(R"([{"role":"workspace","port":{port:workspace},"realm":"fabrisk-)" +
                            std::string(32, 'A') + R"("}])")}},
       port_grant_invalid,
       {}},
      {"short realm",
       {{"line", ready_with(R"([{"role":"workspace","port":{port:workspace},"realm":"fabrisk-)" +
                            hex31 + R"("}])")}},
       port_grant_invalid,
       {}},
      {"bad role before a bad realm",
       {{"line",
         ready_with(R"([{"role":"admin","port":{port:workspace},"realm":"{realm:workspace}"},)"
                    R"({"role":"workspace","port":{port:workspace},"realm":"x"}])")}},
       role_invalid,
       {}},
      {"not JSON", {{"line", "ready\n"}}, session_invalid, {}},
      {"member twice in the line",
       {{"line",
         R"({"type":"fabrisk:ready","type":"fabrisk:ready","url":"http://127.0.0.1:{port:workspace}/workspace/","access":[)" +
             workspace_record + "]}\n"}},
       session_invalid,
       {}},
      {"member twice in a record",
       {{"line",
         ready_with(
             R"([{"role":"workspace","port":{port:workspace},"port":{port:workspace},"realm":"{realm:workspace}"}])")}},
       session_invalid,
       {}},
      {"port 65536",
       {{"line", ready_with(R"([{"role":"workspace","port":65536,"realm":"{realm:workspace}"}])")}},
       session_invalid,
       {}},
      {"port -1",
       {{"line", ready_with(R"([{"role":"workspace","port":-1,"realm":"{realm:workspace}"}])")}},
       session_invalid,
       {}},
      {"port as text",
       {{"line",
         ready_with(
             R"([{"role":"workspace","port":"{port:workspace}","realm":"{realm:workspace}"}])")}},
       session_invalid,
       {}},
      {"access null", {{"line", ready_with("null")}}, session_invalid, {}},
      {"record array too long",
       {{"line", ready_with(R"([["workspace",{port:workspace},"{realm:workspace}","x"]])")}},
       session_invalid,
       {}},
      {"something after the value",
       {{"line",
         WorkbenchFixture::good_line().insert(WorkbenchFixture::good_line().size() - 1, " x")}},
       session_invalid,
       {}},
      {"a good line of 5000 bytes",
       {{"line", WorkbenchFixture::good_line()}, {"pad_to", 5000}},
       startup_text_invalid,
       {}},
      {"a good line of 4096 bytes",
       {{"line", WorkbenchFixture::good_line()}, {"pad_to", 4096}},
       "",
       {"workspace"}},
      {"4096 bytes without a line feed",
       {{"line", std::string(4096, 'a')}},
       startup_text_invalid,
       {}},
      {"not UTF-8", {{"line_hex", "7b22ff223a317d0a"}}, startup_text_invalid, {}},
      {"exits within its line",
       {{"line", R"({"type")"}, {"exit_after_line", true}},
       startup_text_invalid,
       {}},
      {"exits without a word", {{"exit_after_line", true}}, startup_text_invalid, {}},
  };
}

TEST_F(WorkbenchLaunch, ReadyLinesAreReadStrictlyAndEveryRefusalLeavesNothingRunning) {
  for (const auto& c : ready_cases()) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(service_dir() / "service.log");
    script(c.script);
    const auto answer = launch("");
    const auto pids = started_pids();
    ASSERT_EQ(pids.size(), 1u);
    if (c.failure.empty()) {
      ASSERT_TRUE(answer) << answer.error().text;
      const auto printed = awaited("printed");
      const auto passwords = handshake_passwords(events("handshake").at(0));
      EXPECT_EQ(answer->generation, printed["realms"]["workspace"]);
      std::map<std::uint16_t, std::pair<std::string, std::string>> expected, recorded;
      for (const auto& role : c.granted)
        expected[printed["ports"][role].get<std::uint16_t>()] = {printed["realms"][role],
                                                                 passwords.at(role)};
      runtime.service->with([&](std::optional<RunningService>& service) {
        for (const auto& [port, grant] : service->ports)
          recorded[port] = {grant.realm, grant.password};
      });
      EXPECT_EQ(recorded, expected);
      ASSERT_TRUE(stop());
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().text, c.failure);
    }
    EXPECT_TRUE(slot_empty());
    EXPECT_FALSE(testing::process_exists(pids[0])) << "stopped and reaped before the answer";
  }
}

}  // namespace
}  // namespace corvane::fabrisk
