/*
 * Tests the command's own rules: which window may call it, in what order a request is checked, how
 * sessions open and end, and what the bound account may reach. Most tests send JSON through the
 * fixture's call and compare the answer's text; the window test calls handle_request directly, so
 * it can pose a URL that cannot be read. The page is checked first, then the action, the request
 * id and the account, and then the session is looked up. Many expected refusals depend on that
 * order. Sessions show both in the bridge's table and as folders on disk, and the tests look at
 * both.
 */
#include "corvane/printer_lan/command.hpp"

#include "bridge_fixture.hpp"
#include "corvane/printer_lan/validation.hpp"

namespace corvane::printer_lan::testing {
namespace {

// Compared as text, so the order of the members counts too.
const std::string capabilities_answer =
    R"({"version":1,"elegooCc2":true,"elegooCc2UploadSession":true,"elegooCc2AccessCodeStore":true})";

using PrinterCommand = BridgeFixture;

TEST_F(PrinterCommand, OnlyTheMainWindowAtTheProgramsOwnOriginIsServed) {
  struct Case {
    std::string label;
    Result<std::string> url;
    std::string expected;
  };
  // The path, query and fragment do not matter, but a port, another host or another scheme makes
  // it a foreign page. An unreadable URL answers page_unknown even for the window "other", so the
  // URL is judged before the label.
  const Case cases[] = {
      {"main", own_page, capabilities_answer},
      {"main", "corvane://localhost/", capabilities_answer},
      {"main", "corvane://localhost/any/page?q=1#f", capabilities_answer},
      {"other", own_page, page_refused},
      {"main", "corvane://localhost:8080/", page_refused},
      {"main", "corvane://elsewhere/", page_refused},
      {"main", "https://evil.test/", page_refused},
      // The other web view's "http" form of the own origin has no place here.
      {"main", "http://localhost/", page_refused},
      {"main", "http://corvane.localhost/", page_refused},
      {"main", fail("the web view cannot say"), page_unknown},
      {"other", fail("the web view cannot say"), page_unknown},
  };
  for (const auto& c : cases) {
    const auto answer = handle_request(*app, {c.label, c.url}, request("capabilities"));
    EXPECT_EQ(answer ? answer->dump() : answer.error().text, c.expected)
        << c.label << " " << c.url.value_or("(unreadable)");
  }
  // Through the bridge: a window other than "main" on the own origin.
  EXPECT_EQ(call(request("capabilities"), "settings"), page_refused);
}

TEST_F(PrinterCommand, CapabilitiesAnswerBeforeAnyOtherMemberIsRead) {
  EXPECT_EQ(call({{"action", "capabilities"}}), capabilities_answer);
  EXPECT_EQ(call({{"action", "capabilities"}, {"id", 5}, {"accountUuid", "a b"}}),
            capabilities_answer);
  // An action that is missing or not text, and a request that is not an object, are all bad
  // parameters.
  EXPECT_EQ(call({{"id", "x"}}), bad_parameters);
  EXPECT_EQ(call({{"action", 1}}), bad_parameters);
  EXPECT_EQ(call(json::array({"capabilities"})), bad_parameters);
  EXPECT_EQ(call(json("capabilities")), bad_parameters);
  // Without the argument the bridge itself refuses.
  const auto pending = corvane::testing::PendingCall(*app->bridge, "printer_lan", json::object(),
                                                     fakes.windows.find("main"));
  // The wording is the bridge's own, so the test looks only for the name of the missing argument.
  EXPECT_NE(finish(pending).find("request"), std::string::npos);
}

TEST_F(PrinterCommand, RequestIdsAndAccountsAreCheckedBeforeAnySession) {
  // A request that passes both checks meets the unbound bridge.
  struct Case {
    json id;
    std::string expected;
  };
  // No account is bound yet, so request_by_other_account shows that the id was accepted and the
  // next check reached. Spaces and text outside ASCII pass; an empty id, 161 characters or a
  // control character, 0x7F included, do not.
  const Case ids[] = {
      {std::string(160, 'i'), request_by_other_account},
      {"\xE6\x89\x93\xE5\x8D\xB0\xE4\xBB\xBB\xE5\x8A\xA1", request_by_other_account},
      {"with space", request_by_other_account},
      {std::string(161, 'i'), bad_request_id},
      {"", bad_request_id},
      {"a\tb", bad_request_id},
      {"a\x7F", bad_request_id},
      {"a\nb", bad_request_id},
      {5, bad_parameters},
      {nullptr, bad_parameters},
  };
  for (const auto& c : ids)
    EXPECT_EQ(call(request("close", {{"id", c.id}, {"sessionId", "s"}})), c.expected) << c.id;
  json no_id = request("close", {{"sessionId", "s"}});
  // request() fills in a missing id, so it has to be taken out afterwards.
  no_id.erase("id");
  EXPECT_EQ(call(no_id), bad_parameters);

  for (const std::string& account :
       std::vector<std::string>{"a b", "a.b", "", "\xE5\xA5\xBD", std::string(129, 'a')})
    EXPECT_EQ(call(request("open", {{"accountUuid", account}, {"host", "10.0.0.1"}})),
              not_signed_in)
        << account;
  // An account that is present but malformed counts as not signed in, while a missing one is a bad
  // parameter.
  json no_account = request("open", {{"host", "10.0.0.1"}});
  no_account.erase("accountUuid");
  EXPECT_EQ(call(no_account), bad_parameters);
  EXPECT_TRUE(bridge().sessions.empty());
}

TEST_F(PrinterCommand, OpenMakesASessionFolderForEachPrivatePrinter) {
  for (const std::string host : {"10.0.0.1", "172.31.255.255", "192.168.1.20"}) {
    const std::string id = open("acc-1", host);
    ASSERT_EQ(id.size(), 43u) << host;
    // The id is also the name of the session's folder, so it may hold only characters that are fit
    // for a file name.
    EXPECT_EQ(
        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    EXPECT_TRUE(fs::is_directory(sessions_folder() / id));
    const auto session = bridge().sessions.at(id);
    EXPECT_EQ(dotted(session->address()), host);
    EXPECT_EQ(session->protocol(), PrinterProtocol::anycubic);
    EXPECT_EQ(session->account(), "acc-1");
    // Closed in each round, so that the count at the end finds just the CC2 session.
    EXPECT_EQ(on(id, "close"), "null");
  }
  // No session is open any more, but the account that the first open bound stays.
  EXPECT_EQ(bridge().account, "acc-1");
  for (const std::string host :
       {"172.32.0.1", "127.0.0.1", "169.254.1.1", "100.64.0.1", "192.169.0.1", "010.0.0.1",
        "10.0.0.1 ", "10.0.0.1:80", "printer.local"})
    EXPECT_EQ(call(request("open", {{"host", host}})), bad_address) << host;
  EXPECT_EQ(call(request("open", {{"host", 10}})), bad_parameters);

  const json cc2 = answer_json(request("open", {{"host", "10.0.0.9"}, {"protocol", "elegoo-cc2"}}));
  EXPECT_EQ(bridge().sessions.at(cc2["sessionId"])->protocol(), PrinterProtocol::elegoo_cc2);
  // A protocol of the wrong type gets bad_protocol, unlike a host of the wrong type, which is a
  // bad parameter. Leaving the protocol out, as open() does, means anycubic.
  for (const json& protocol : {json("Elegoo-CC2"), json(nullptr), json(2)})
    EXPECT_EQ(call(request("open", {{"host", "10.0.0.1"}, {"protocol", protocol}})), bad_protocol)
        << protocol;
  EXPECT_EQ(bridge().sessions.size(), 1u);
}

TEST_F(PrinterCommand, WithoutAPlaceForItsFolderNoSessionOpens) {
  // The first failure is in finding the place for the folder, the second in creating it; the page
  // gets the same refusal for both.
  fakes.folders.failures.set("local_dir", "no local data folder");
  EXPECT_EQ(call(request("open", {{"host", "10.0.0.1"}})), cannot_keep_files);
  fakes.folders.failures.clear("local_dir");
  // A file stands where the sessions' folder belongs.
  fs::create_directories(sessions_folder().parent_path());
  std::ofstream(sessions_folder()) << "in the way";
  EXPECT_EQ(call(request("open", {{"host", "10.0.0.1"}})), cannot_keep_files);
  EXPECT_TRUE(bridge().sessions.empty());
  // A failed open must not bind its account, or another account would be turned away until the
  // next sign-in or sign-out.
  EXPECT_EQ(bridge().account, std::nullopt);
}

TEST_F(PrinterCommand, FourSessionsAtMostAndEachBelongsToTheBoundAccount) {
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(open());
  EXPECT_EQ(call(request("open", {{"host", "10.0.0.1"}})), too_many_sessions);
  EXPECT_EQ(on(ids[0], "close"), "null");
  // The first close took the session out of the table, so a second one no longer finds it.
  EXPECT_EQ(on(ids[0], "close"), no_such_session);
  EXPECT_EQ(on("unknown", "md5", {{"text", ""}}), no_such_session);
  // The place freed by the close can be used at once, which brings the count back to four.
  ids[0] = open();
  ASSERT_EQ(ids[0].size(), 43u);

  // Closing every session leaves the binding: another account must wait for a sign-in.
  for (const auto& id : ids) EXPECT_EQ(on(id, "close"), "null");
  EXPECT_EQ(call(request("open", {{"host", "10.0.0.1"}, {"accountUuid", "acc-2"}})),
            open_by_other_account);
  const std::string before = open();
  // Keeps the session itself, because bind_account empties the table and it could not be looked up
  // afterwards.
  const auto old_session = bridge().sessions.at(before);
  bind_account(app->states, "acc-2");
  EXPECT_TRUE(old_session->closed());
  // The session has left the table as well, so this refusal shows that the account is compared
  // before the look-up.
  EXPECT_EQ(on(before, "md5", {{"text", ""}}), request_by_other_account);
  const std::string after = open("acc-2");
  ASSERT_EQ(after.size(), 43u);
  // request() fills in acc-1, which may not use a session of acc-2 even with its right id.
  EXPECT_EQ(call(request("md5", {{"sessionId", after}, {"text", ""}})), request_by_other_account);

  // A sign-out leaves the bridge unbound: the next account binds it.
  bind_account(app->states, std::nullopt);
  EXPECT_EQ(open("acc-3").size(), 43u);
  EXPECT_EQ(bridge().account, "acc-3");
  // The folders are removed by blocking work on test threads, so the test waits for it before
  // looking.
  settle();
  EXPECT_FALSE(fs::exists(sessions_folder() / before));
  EXPECT_FALSE(fs::exists(sessions_folder() / after));
}

TEST_F(PrinterCommand, OpeningSweepsFoldersLeftByEarlierRunsOnly) {
  // As long as a session id, so the sweep takes it for a left-over session and removes it with all
  // it contains. The file "short" and the folder with 42 characters do not have that form and
  // stay.
  const std::string earlier(43, 'e');
  fs::create_directories(sessions_folder() / earlier / "inner");
  std::ofstream(sessions_folder() / earlier / "inner" / "file") << "left";
  std::ofstream(sessions_folder() / "short") << "keep";
  fs::create_directories(sessions_folder() / std::string(42, 'k'));
  const std::string first = open();
  std::vector<std::string> expected{std::string(42, 'k'), first, "short"};
  // The new id can fall anywhere among the other names, so the list is sorted as names_in sorts
  // its own.
  std::ranges::sort(expected);
  EXPECT_EQ(names_in(sessions_folder()), expected);
  // The folder of a session in the table stays when the next one sweeps.
  std::ofstream(sessions_folder() / first / "kept") << "mine";
  const std::string second = open();
  EXPECT_EQ(content(sessions_folder() / first / "kept"), "mine");
  EXPECT_TRUE(fs::is_directory(sessions_folder() / second));
}

TEST_F(PrinterCommand, HandshakeDigestAndUnknownActions) {
  const std::string id = open();
  // Empty text is valid input and has a digest of its own.
  EXPECT_EQ(on(id, "md5", {{"text", ""}}), R"({"hex":"d41d8cd98f00b204e9800998ecf8427e"})");
  EXPECT_EQ(on(id, "md5", {{"text", "\xE4\xB8\xAD"}}),
            R"({"hex":"aed1dfbc31703955e64806b799b67645"})");
  // 8192 characters are the most that is accepted. A digest has 16 bytes, hence 32 hex digits
  // whatever the length of the text.
  EXPECT_EQ(json::parse(on(id, "md5", {{"text", std::string(8192, 'm')}}))["hex"]
                .get<std::string>()
                .size(),
            32u);
  EXPECT_EQ(on(id, "md5", {{"text", std::string(8193, 'm')}}), handshake_too_long);
  EXPECT_EQ(on(id, "md5", {{"text", 1}}), bad_parameters);
  // Action names are matched by case, so "Close" does not close the session, as the count at the
  // end confirms.
  EXPECT_EQ(on(id, "Close"), unknown_action);
  EXPECT_EQ(on(id, "foo"), unknown_action);
  // The look-up comes first.
  EXPECT_EQ(on("nope", "foo"), no_such_session);
  EXPECT_EQ(bridge().sessions.size(), 1u);
}

TEST_F(PrinterCommand, EventsReachEveryWindowThroughTheUiThread) {
  emit_event(*app, "progress", {{"id", "r"}, {"bytes", 1u}, {"total", 2u}});
  // emit_event only leaves work for the UI loop, so the windows get nothing until the loop is
  // drained.
  EXPECT_TRUE(fakes.windows.events().empty());
  fakes.loop.drain();
  const auto events = fakes.windows.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "printer-lan-event");
  EXPECT_EQ(events[0].target, "");
  // Events share one name, and the page tells them apart by the "type" inside, next to the payload
  // passed to emit_event.
  EXPECT_EQ(events[0].payload,
            json({{"type", "progress"}, {"payload", {{"id", "r"}, {"bytes", 1u}, {"total", 2u}}}}));
}

}  // namespace
}  // namespace corvane::printer_lan::testing
