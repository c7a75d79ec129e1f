/*
 * Drives the access-code actions through the bridge's real command and checks the answers, the
 * contents of the fake credential store and how often the token service was asked. A request built
 * by code_request travels through start and finish of the base fixture, and the check of its token
 * arrives in answer_token on a second loopback HTTPS peer. Sessions come from cc2_session, which
 * opens them through the command and then sets the confirmed serial directly. The order of calls
 * inside a test matters, because a verified call lets later ones with the same account, user and
 * token pass without another request to the service.
 */
#include "corvane/printer_lan/access_codes.hpp"

#include "bridge_fixture.hpp"
#include "corvane/printer_lan/command.hpp"
#include "corvane/printer_lan/validation.hpp"

namespace corvane::printer_lan::testing {
namespace {

using platform::Credential;
using platform::CredentialKind;

// Both the serial that cc2_session confirms and the deviceKey that code_request sends by default,
// so a plain request matches its printer. A test that wants a mismatch passes its own deviceKey.
const std::string serial = "ABC123";

// CC2 sessions whose printers were confirmed, a token service at
// "https://api.test" that vouches for the account named before the ":" of
// the token (unless a test fixes its answer), and the fake credential store.
struct AccessCodes : BridgeFixture {
  // Adds a route to the network setting that the base constructor made. Assigning a whole new
  // setting here would drop the route to the relay peer.
  AccessCodes() {
    app->settings.token_service_url = "https://api.test";
    app->settings.network.routes.push_back(token_service.seam_for("api.test").routes.front());
  }
  // Opens the gate while this struct's members still exist, because a handler may be waiting in
  // answer_token. The base destructor opens it too, but runs only after token_service and
  // token_answer are gone.
  ~AccessCodes() override { release.open(); }

  // Copies the answer and the hold flag under the lock and waits at the gate outside it, so a test
  // can change either while a request is held. The held request goes on with what it copied.
  PeerResponse answer_token(const PeerRequest& request) {
    std::optional<PeerResponse> fixed;
    bool hold = false;
    {
      std::lock_guard lock(box_mutex);
      fixed = token_answer;
      hold = holding;
    }
    if (hold) {
      // Counted before the wait, so a test that sees the count rise knows the request has arrived
      // and is not yet answered.
      ++held_requests;
      release.wait();
    }
    if (fixed) return *fixed;
    // The header carries the bare token: "acc-2:token" is vouched for as "acc-2". Without a colon
    // the whole token would count as the account, since substr then runs to the end.
    const std::string token = request.header("authorization");
    const json vouch = {{"success", true}, {"data", {{"uuid", token.substr(0, token.find(':'))}}}};
    return {200, {}, vouch.dump()};
  }
  // Passing nullopt brings back the vouching answer.
  void fix_answer(std::optional<PeerResponse> answer) {
    std::lock_guard lock(box_mutex);
    token_answer = std::move(answer);
  }

  // A CC2 session of `account` whose printer confirmed `confirmed`.
  std::string cc2_session(const std::string& account = "acc-1",
                          std::optional<std::string> confirmed = serial) {
    const json opened = answer_json(request(
        "open", {{"host", "192.168.1.20"}, {"protocol", "elegoo-cc2"}, {"accountUuid", account}}));
    const std::string id = opened.value("sessionId", "");
    // Sets the serial in the session itself, with no report from a printer. With nullopt the
    // session stays unconfirmed.
    EXPECT_TRUE(bridge().sessions.at(id)->confirmed_serial.with([&](auto& s) { s = confirmed; }));
    return id;
  }
  // An access-code action with a well-formed account.
  json code_request(const std::string& session, const std::string& action,
                    json members = json::object()) {
    // Fills in only what the test left out. A member given as null counts as present, so a case
    // can send null or a wrong type; to leave a member out, a test has to erase it from the
    // finished request.
    members["sessionId"] = session;
    if (!members.contains("deviceKey")) members["deviceKey"] = serial;
    if (!members.contains("authToken")) members["authToken"] = "acc-1:token";
    if (!members.contains("userId")) members["userId"] = 42;
    return request(action, std::move(members));
  }
  std::string code_action(const std::string& session, const std::string& action,
                          json members = json::object()) {
    return call(code_request(session, action, std::move(members)));
  }
  // Uses the host's own program identifier, so the name equals the one the command reads and
  // writes. The result is unwrapped unchecked, so pass only names that credential_target accepts.
  std::string target(const std::string& account, const std::string& device) {
    return credential_target(app->program.identifier, account, device).value();
  }
  std::size_t checks() const { return token_service.requests().size(); }

  // Guarded by box_mutex. Declared before token_service so that it outlives the peer whose handler
  // reads it.
  std::optional<PeerResponse> token_answer;
  corvane::testing::HttpsPeer token_service{
      ca, {"api.test"}, [this](const PeerRequest& request) { return answer_token(request); }};
};

TEST_F(AccessCodes, TheCredentialNameRevealsNeitherAccountNorPrinter) {
  // Pins the name to the letter: a stored code is found only under its exact name, so a change to
  // the prefix or to what is hashed would lose sight of codes already stored.
  EXPECT_EQ(credential_target("com.harrowin.corvane", "a", "d").value(),
            "com.harrowin.corvane/printer-lan/cc2/access-code/v1/"
            "b7a29a40c7c36e777b634c148ccd5688cb831de77a652389b4e916a0e918754d");
  EXPECT_EQ(credential_target("com.harrowin.corvane", "a b", "d").error().text,
            bad_credential_owner);
  EXPECT_EQ(credential_target("com.harrowin.corvane", "a", std::string(129, 'd')).error().text,
            bad_credential_owner);
}

TEST_F(AccessCodes, OnlyAConfirmedCc2PrinterHasACode) {
  const std::string confirmed = cc2_session();
  // With nothing stored, a load answers an empty object instead of a refusal, and a delete counts
  // as done.
  EXPECT_EQ(code_action(confirmed, "accessCodeLoad"), "{}");
  EXPECT_EQ(code_action(confirmed, "accessCodeDelete"), R"({"deleted":true})");
  const std::string unconfirmed = cc2_session("acc-1", std::nullopt);
  // Deleting needs no confirmed serial, unlike loading and saving. It still needs a CC2 session
  // and a key that could be a serial, as "ABC.123" and the anycubic session show below.
  EXPECT_EQ(code_action(unconfirmed, "accessCodeDelete"), R"({"deleted":true})");
  const std::string anycubic = open();
  struct Case {
    std::string session, action;
    json key;
    std::string expected;
  };
  const Case cases[] = {
      {unconfirmed, "accessCodeLoad", serial, printer_unconfirmed},
      {unconfirmed, "accessCodeSave", serial, printer_unconfirmed},
      {confirmed, "accessCodeLoad", "XYZ789", printer_unconfirmed},
      {confirmed, "accessCodeSave", "XYZ789", printer_unconfirmed},
      {confirmed, "accessCodeLoad", std::string(129, 'A'), printer_unconfirmed},
      {confirmed, "accessCodeDelete", "ABC.123", printer_unconfirmed},
      {confirmed, "accessCodeLoad", 123, bad_parameters},
      {anycubic, "accessCodeLoad", serial, printer_unconfirmed},
      {anycubic, "accessCodeDelete", serial, printer_unconfirmed},
  };
  // Each case carries a valid access code, so a save cannot be refused for lacking one.
  for (const auto& c : cases)
    EXPECT_EQ(code_action(c.session, c.action, {{"deviceKey", c.key}, {"accessCode", "1234"}}),
              c.expected)
        << c.action << " " << c.key;
  json keyless = code_request(confirmed, "accessCodeLoad");
  keyless.erase("deviceKey");
  EXPECT_EQ(call(keyless), bad_parameters);
  // Only the first load had to ask: the calls after it use the same account, user and token,
  // whichever session they name.
  EXPECT_EQ(checks(), 1u) << "the account's check holds for its other session too";
  EXPECT_TRUE(fakes.credentials.contents().empty());
}

TEST_F(AccessCodes, ABadTokenOrUserIdNeverReachesTheService) {
  const std::string session = cc2_session();
  struct Case {
    json token, user;
    std::string expected;
  };
  // A missing or non-text token is a bad parameter; the other cases count as an unverified
  // account. "acc-1:" has 6 characters, so 6 + 8187 = 8193 is one too many, while 6 + 8186 = 8192
  // passes at the end. User ids run from 1 to 9007199254740991, as a JSON integer or as plain
  // digits, so "01", "+1" and 42.0 are refused.
  const Case cases[] = {
      {nullptr, 42, bad_parameters},
      {7, 42, bad_parameters},
      {"acc-1:a token", 42, account_unverified},
      {"acc-1:" + std::string(8187, 't'), 42, account_unverified},
      {"", 42, account_unverified},
      {"acc-1:tab\t", 42, account_unverified},
      {"acc-1:token", "01", account_unverified},
      {"acc-1:token", "+1", account_unverified},
      {"acc-1:token", " 1", account_unverified},
      {"acc-1:token", "", account_unverified},
      {"acc-1:token", 0, account_unverified},
      {"acc-1:token", "0", account_unverified},
      {"acc-1:token", 9'007'199'254'740'992ull, account_unverified},
      {"acc-1:token", "9007199254740992", account_unverified},
      {"acc-1:token", -1, account_unverified},
      {"acc-1:token", 1.5, account_unverified},
      {"acc-1:token", 42.0, account_unverified},
      {"acc-1:token", nullptr, account_unverified},
  };
  for (const auto& c : cases) {
    json asked =
        code_request(session, "accessCodeLoad", {{"authToken", c.token}, {"userId", c.user}});
    // A null token in the table means a request without the member, while a null user id is sent
    // as it is.
    if (c.token.is_null()) asked.erase("authToken");
    EXPECT_EQ(call(asked), c.expected) << c.token << " " << c.user;
  }
  EXPECT_EQ(code_action(session, "accessCodeLoad", {{"accountUuid", "acc 1"}}), not_signed_in);
  EXPECT_EQ(checks(), 0u);
  // The longest token and the largest user id are fine.
  EXPECT_EQ(code_action(
                session, "accessCodeLoad",
                {{"authToken", "acc-1:" + std::string(8186, 't')}, {"userId", "9007199254740991"}}),
            "{}");
  EXPECT_EQ(checks(), 1u);
}

TEST_F(AccessCodes, TheServiceIsAskedOnceWhileAccountUserAndTokenStay) {
  const std::string session = cc2_session();
  EXPECT_EQ(code_action(session, "accessCodeLoad", {{"userId", "42"}}), "{}");
  ASSERT_EQ(checks(), 1u);
  const PeerRequest asked = token_service.requests().front();
  EXPECT_EQ(asked.method, "GET");
  EXPECT_EQ(asked.target, "/api/user/self");
  EXPECT_EQ(asked.header("authorization"), "acc-1:token");
  EXPECT_EQ(asked.header("new-api-user"), "42");
  EXPECT_EQ(code_action(session, "accessCodeLoad", {{"userId", 42}}), "{}");
  EXPECT_EQ(code_action(session, "accessCodeDelete", {{"userId", 42}}), R"({"deleted":true})");
  EXPECT_EQ(checks(), 1u) << "\"42\" and 42 are one user";
  // Only the case of the last letter differs, and that makes it another token, which must be
  // checked anew.
  EXPECT_EQ(code_action(session, "accessCodeLoad", {{"authToken", "acc-1:tokeN"}}), "{}");
  EXPECT_EQ(checks(), 2u);
  EXPECT_EQ(code_action(session, "accessCodeLoad", {{"userId", 43}, {"authToken", "acc-1:tokeN"}}),
            "{}");
  EXPECT_EQ(checks(), 3u);
  // Returns to the account, user and token of the first check. The bridge has since replaced that
  // fingerprint twice, so it asks again.
  EXPECT_EQ(code_action(session, "accessCodeLoad"), "{}");
  EXPECT_EQ(checks(), 4u) << "one fingerprint at a time";
  // The fingerprint covers account, user id and token together and belongs to the bridge, not to a
  // session.
  EXPECT_EQ(bridge().verified_fingerprint, account_fingerprint("acc-1", 42, "acc-1:token"));

  // A sign-in or sign-out forgets it.
  bind_account(app->states, "acc-1");
  EXPECT_EQ(bridge().verified_fingerprint, std::nullopt);
  // Binding closed the old session even though the account is the same, so the load needs a new
  // one.
  EXPECT_EQ(code_action(cc2_session(), "accessCodeLoad"), "{}");
  EXPECT_EQ(checks(), 5u);
}

TEST_F(AccessCodes, TheServiceMustVouchForThisVeryAccount) {
  const std::string session = cc2_session();
  // Puts a code in the store, so a load that wrongly got past the check would hand out "stored-1"
  // and show up.
  ASSERT_TRUE(fakes.credentials.write(target("acc-1", serial), {"Pelicorn CC2", "stored-1"}));
  const auto stored = fakes.credentials.contents();
  const std::string vouched = json{{"success", true}, {"data", {{"uuid", "acc-1"}}}}.dump();
  // Pads the vouching answer to 1,048,577 bytes, one more than 1 MiB. Trailing spaces keep the
  // JSON valid, so the length alone can be the cause of the refusal; dropping one space at the end
  // makes it pass.
  const std::string big(1'048'577 - vouched.size(), ' ');
  PeerResponse too_long{200, {}, vouched + big};
  PeerResponse too_long_undeclared = too_long;
  // The body now ends with the connection and declares no length, so the limit has to hold while
  // the body is being read.
  too_long_undeclared.close_delimited = true;
  // A vouching body does not help with a status of 401 or 500. "success" must be the boolean true,
  // not the text "true", and the uuid must match in case as well.
  const PeerResponse answers[] = {
      {401, {}, vouched},
      {500, {}, vouched},
      {200, {}, "{not json"},
      {200, {}, R"({"success":false,"data":{"uuid":"acc-1"}})"},
      {200, {}, R"({"success":"true","data":{"uuid":"acc-1"}})"},
      {200, {}, R"({"success":true})"},
      {200, {}, R"({"success":true,"data":{"uuid":"acc-2"}})"},
      {200, {}, R"({"success":true,"data":{"uuid":"ACC-1"}})"},
      {200, {}, R"({"success":true,"data":["acc-1"]})"},
      too_long,
      too_long_undeclared,
  };
  int round = 0;
  for (const auto& answer : answers) {
    // Each round first gets the default token verified, so there is a fingerprint for the failed
    // check to clear.
    fix_answer(std::nullopt);
    ASSERT_EQ(code_action(session, "accessCodeLoad"), R"({"accessCode":"stored-1"})");
    ASSERT_TRUE(bridge().verified_fingerprint.has_value());
    fix_answer(answer);
    // A token other than the verified one forces a request. With the default token the kept
    // fingerprint would let the load pass and the answer under test would never be fetched.
    const json token = {{"authToken", "acc-1:other-" + std::to_string(++round)}};
    EXPECT_EQ(code_action(session, "accessCodeLoad", token), account_unverified) << answer.body;
    EXPECT_EQ(bridge().verified_fingerprint, std::nullopt) << answer.body;
  }
  // The same answer with exactly 1 MiB passes.
  fix_answer(PeerResponse{200, {}, vouched + big.substr(1)});
  EXPECT_EQ(code_action(session, "accessCodeLoad", {{"authToken", "acc-1:last"}}),
            R"({"accessCode":"stored-1"})");
  EXPECT_EQ(fakes.credentials.contents(), stored);
}

TEST_F(AccessCodes, ACodeIsKeptPerAccountAndPrinterAndReplacedBySaving) {
  const std::string session = cc2_session();
  std::string code;
  // Runs through the 94 characters from 0x21 to 0x7E and then starts over for 34 more, giving 128.
  // One code thus tests the whole allowed range and the greatest length.
  for (char c = 0x21; code.size() < 128; c = c == 0x7E ? 0x21 : static_cast<char>(c + 1)) code += c;
  EXPECT_EQ(code_action(session, "accessCodeSave", {{"accessCode", code}}), R"({"saved":true})");
  EXPECT_EQ(fakes.credentials.contents(),
            (std::map<std::string, Credential>{
                {target("acc-1", serial), {"Pelicorn CC2", code, CredentialKind::generic}}}));
  EXPECT_EQ(code_action(session, "accessCodeLoad"), json({{"accessCode", code}}).dump());
  const auto kept = fakes.credentials.contents();
  // The first is 129 characters long; the others have a space, nothing at all, a control character
  // or bytes outside ASCII.
  for (const json& refused : {json(code + "!"), json("with space"), json(""), json("tab\t"),
                              json("\xE4\xBD\xA0\xE5\xA5\xBD")})
    EXPECT_EQ(code_action(session, "accessCodeSave", {{"accessCode", refused}}), bad_access_code)
        << refused;
  // A code left out is a bad parameter, while one that is present but unfit gets its own refusal
  // above.
  EXPECT_EQ(code_action(session, "accessCodeSave"), bad_parameters);
  EXPECT_EQ(fakes.credentials.contents(), kept);
  EXPECT_EQ(code_action(session, "accessCodeSave", {{"accessCode", "second"}}),
            R"({"saved":true})");
  EXPECT_EQ(code_action(session, "accessCodeLoad"), R"({"accessCode":"second"})");

  // Another printer of the account, then another account on the same printer.
  const std::string other_printer = cc2_session("acc-1", "XYZ789");
  EXPECT_EQ(code_action(other_printer, "accessCodeLoad", {{"deviceKey", "XYZ789"}}), "{}");
  EXPECT_EQ(code_action(other_printer, "accessCodeSave",
                        {{"deviceKey", "XYZ789"}, {"accessCode", "third"}}),
            R"({"saved":true})");
  bind_account(app->states, "acc-2");
  // The binding to acc-2 closed acc-1's sessions, and a session of acc-1 would not serve acc-2
  // anyway.
  const std::string other_account = cc2_session("acc-2");
  const json acc2 = {{"accountUuid", "acc-2"}, {"authToken", "acc-2:token"}};
  EXPECT_EQ(call(code_request(other_account, "accessCodeLoad", acc2)), "{}");
  // Both entries are acc-1's, one of them for this very printer, and still acc-2's load came back
  // empty.
  EXPECT_EQ(fakes.credentials.contents().size(), 2u);
  json save = code_request(other_account, "accessCodeSave", acc2);
  save["accessCode"] = "fourth";
  EXPECT_EQ(call(save), R"({"saved":true})");
  json remove = code_request(other_account, "accessCodeDelete", acc2);
  EXPECT_EQ(call(remove), R"({"deleted":true})");
  // Deleting acc-2's code leaves acc-1's code for the same serial in place.
  EXPECT_EQ(
      fakes.credentials.contents(),
      (std::map<std::string, Credential>{{target("acc-1", serial), {"Pelicorn CC2", "second"}},
                                         {target("acc-1", "XYZ789"), {"Pelicorn CC2", "third"}}}));
}

TEST_F(AccessCodes, StoreFailuresSaySoAndKeepTheStoredCode) {
  const std::string session = cc2_session();
  const std::string name = target("acc-1", serial);
  // Entries that the save action would not have written. The last has a well-formed secret and is
  // refused for its kind alone.
  const Credential unusable[] = {
      {"Pelicorn CC2", ""},
      {"Pelicorn CC2", std::string(129, 'c')},
      {"Pelicorn CC2", "\xFF\xFE"},
      {"Pelicorn CC2", "has space"},
      {"Pelicorn CC2", "good-code", CredentialKind::other},
  };
  for (const auto& entry : unusable) {
    ASSERT_TRUE(fakes.credentials.write(name, entry));
    EXPECT_EQ(code_action(session, "accessCodeLoad"), stored_code_unusable) << entry.secret;
  }
  // Replaces the unusable entry, so the refusals below can come only from the store's failures.
  ASSERT_TRUE(fakes.credentials.write(name, {"Pelicorn CC2", "kept"}));
  const auto kept = fakes.credentials.contents();
  struct Case {
    const char* operation;
    std::string action, expected;
  };
  const Case cases[] = {{"read", "accessCodeLoad", code_unreadable},
                        {"write", "accessCodeSave", code_not_saved},
                        {"remove", "accessCodeDelete", code_not_deleted}};
  for (const auto& c : cases) {
    fakes.credentials.failures.set(c.operation, "the keyring is locked");
    EXPECT_EQ(code_action(session, c.action, {{"accessCode", "new-code"}}), c.expected);
    fakes.credentials.failures.clear(c.operation);
    EXPECT_EQ(fakes.credentials.contents(), kept) << c.action;
  }
}

TEST_F(AccessCodes, ClosingDuringASlowCheckEndsItAndFreesTheTurn) {
  const std::string slow = cc2_session();
  const std::string next = cc2_session();
  hold_answers();
  const auto waiting = start(code_request(slow, "accessCodeLoad"));
  // Once the request is held at the service, the slow action is known to have the turn.
  ASSERT_TRUE(until([&] { return held_requests == 1; }));
  // The access-code actions of every session take turns.
  EXPECT_FALSE(state()->access_codes.try_lock());
  {
    // Lets later requests through, but not the slow one: it has already copied the flag and waits
    // at the gate, which stays shut. The queued load can therefore finish only if the close frees
    // the turn.
    std::lock_guard lock(box_mutex);
    holding = false;
  }
  const auto queued = start(code_request(next, "accessCodeLoad"));
  EXPECT_EQ(on(slow, "close"), "null");
  // The gate has not been opened, so this answer can come only from the close breaking off the
  // check.
  EXPECT_EQ(finish(waiting), session_closed);
  EXPECT_EQ(finish(queued), "{}");
  // The check that was broken off left no fingerprint, so the queued load had to ask for itself.
  EXPECT_EQ(checks(), 2u);
  ASSERT_TRUE(state()->access_codes.try_lock());
  // The successful try_lock took the turn for the test thread, which has to give it back.
  state()->access_codes.unlock();
}

TEST_F(AccessCodes, ClosingWhileAnotherSessionHoldsTheTurnEndsTheWait) {
  const std::string slow = cc2_session();
  const std::string next = cc2_session();
  hold_answers();
  const auto holder = start(code_request(slow, "accessCodeLoad"));
  ASSERT_TRUE(until([&] { return held_requests == 1; }));
  // The copy that bridge() returns is gone at the end of this statement, so its references do not
  // inflate the count read next.
  const auto listed = bridge().sessions.at(next);
  const long idle = listed.use_count();
  const auto waiting = start(code_request(next, "accessCodeLoad"));
  // Closed once the action holds its session, on its way to the turn.
  ASSERT_TRUE(until([&] { return listed.use_count() > idle; }));
  EXPECT_EQ(on(next, "close"), "null");
  // The holder still waits at the shut gate and keeps the turn, so the close must have ended this
  // wait.
  EXPECT_EQ(finish(waiting), session_closed) << "the wait for the turn outlived the session";
  EXPECT_EQ(held_requests, 1) << "the closed session's action went on to the service";
  release.open();
  // Closing one session leaves the action of another untouched, even while both were in line for
  // the same turn.
  EXPECT_EQ(finish(holder), "{}");
}

}  // namespace
}  // namespace corvane::printer_lan::testing
