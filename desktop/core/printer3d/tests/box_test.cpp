/*
 * Tests the rules for talking to a box through the relay: which addresses pass, which task version
 * an address names, who must own an answer, and how downloads succeed or fail. The address,
 * version and owner checks run on tables of plain values. The download tests use a local HTTPS
 * peer that stands in for the relay host, so the real client code is exercised.
 */
#include "corvane/printer3d/box.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "corvane/printer3d/model_address.hpp"
#include "corvane/testing/https_peer.hpp"

namespace corvane::printer3d {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;

constexpr const char* relay = "relay.test";

// Reduces an outcome to one string, so a table can hold success and each refusal in the same
// column.
std::string text_of(const Result<Url>& outcome) {
  return outcome ? "ok" : outcome.error().text;
}

// Accepted addresses are https on the relay host, matched without regard to case, with port 16667
// and a path of /p/, a non-empty box name and /api/printer3d/. The final slash is part of the
// rule, so the bare /api/printer3d is foreign. User info and fragments are refused even when empty
// or partial, as in ":pw@" and a lone "#".
TEST(PrintBoxUrl, OnlyTheRelaysBoxPortAndPrinterPathsPass) {
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://relay.test:16667/p/box1/api/printer3d/status", "ok"},
      {"https://relay.test:16667/p/box1/api/printer3d/", "ok"},
      {"https://relay.test:16667/p/box1/api/printer3d/tasks/j3?v=1", "ok"},
      {"https://RELAY.test:16667/p/box1/api/printer3d/status", "ok"},
      {"https://relay.test:16667/p/box1/api/printer3d", box_url_foreign},
      {"https://relay.test/p/box1/api/printer3d/status", box_url_foreign},
      {"https://relay.test:443/p/box1/api/printer3d/status", box_url_foreign},
      {"https://relay.test:16668/p/box1/api/printer3d/status", box_url_foreign},
      {"http://relay.test:16667/p/box1/api/printer3d/status", box_url_foreign},
      {"https://other.test:16667/p/box1/api/printer3d/status", box_url_foreign},
      {"https://relay.test.other.test:16667/p/box1/api/printer3d/status", box_url_foreign},
      {"https://relay.test:16667/p//api/printer3d/status", box_url_foreign},
      {"https://relay.test:16667/q/box1/api/printer3d/status", box_url_foreign},
      {"https://relay.test:16667/p/box1/apis/printer3d/status", box_url_foreign},
      {"https://relay.test:16667/p/box1/api/printer2d/status", box_url_foreign},
      {"https://user@relay.test:16667/p/box1/api/printer3d/status", box_url_foreign},
      {"https://user:pw@relay.test:16667/p/box1/api/printer3d/status", box_url_foreign},
      {"https://:pw@relay.test:16667/p/box1/api/printer3d/status", box_url_foreign},
      {"https://relay.test:16667/p/box1/api/printer3d/status#top", box_url_foreign},
      {"https://relay.test:16667/p/box1/api/printer3d/status#", box_url_foreign},
      {"not an address", box_url_unreadable},
      {"", box_url_unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(text_of(check_box_url(c.url, relay)), c.expected);
  }
}

TEST(PrintModelUrl, TheAddressMustBeTheScopesTaskWithOneVersion) {
  // The scope's own version is 7 while the addresses ask for 3, so the cases show that the version
  // comes from the address and need not equal the scope's.
  const Scope scope{"a1", "d2", "j3", 7};
  const std::string base = "https://relay.test:16667/p/box1/api/printer3d/tasks/";
  // A single v parameter is required, and even a repeated equal one is refused, though a trailing
  // "&" adds none. One leading plus is allowed, written plainly or as %2B; %203 decodes to a
  // leading space and fails. 18446744073709551615 is the largest 64-bit value, and one more is
  // invalid.
  const struct {
    std::optional<std::string> url;
    std::string expected;  // the version, or the refusal
  } cases[] = {
      {base + "j3/files/model?v=3", "3"},
      {base + "j3/files/model?v=+3", "3"},
      {base + "j3/files/model?v=%2B3", "3"},
      {base + "j3/files/model?v=18446744073709551615", "18446744073709551615"},
      {base + "j3/files/model?v=3&", "3"},
      {std::nullopt, model_url_missing},
      {"https://relay.test/p/box1/api/printer3d/tasks/j3/files/model?v=3", box_url_foreign},
      {"box model", box_url_unreadable},
      {base + "j4/files/model?v=3", model_url_other_task},
      {base + "J3/files/model?v=3", model_url_other_task},
      {base + "j3/files/model/?v=3", model_url_other_task},
      {base + "j3/files/models?v=3", model_url_other_task},
      {base + "j3/file/model?v=3", model_url_other_task},
      {"https://relay.test:16667/p/box1/api/printer3d/jobs/j3/files/model?v=3",
       model_url_other_task},
      {"https://relay.test:16667/p/box1/api/printer3d/x/tasks/j3/files/model?v=3",
       model_url_other_task},
      {base + "j3/files/model", model_url_versions},
      {base + "j3/files/model?", model_url_versions},
      {base + "j3/files/model?v=3&v=3", model_url_versions},
      {base + "j3/files/model?v=3&x=1", model_url_versions},
      {base + "j3/files/model?version=3", model_url_versions},
      {base + "j3/files/model?v=abc", model_url_version_invalid},
      {base + "j3/files/model?v=-1", model_url_version_invalid},
      {base + "j3/files/model?v=", model_url_version_invalid},
      {base + "j3/files/model?v=3.0", model_url_version_invalid},
      {base + "j3/files/model?v=%203", model_url_version_invalid},
      {base + "j3/files/model?v=++3", model_url_version_invalid},
      {base + "j3/files/model?v=18446744073709551616", model_url_version_invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(absent)"));
    const auto address = check_model_url(c.url, scope, relay);
    EXPECT_EQ(address ? std::to_string(address->version) : address.error().text, c.expected);
    if (address) {
      // The address is kept exactly as given, while task_url stops after the job, without
      // /files/model and the query.
      EXPECT_EQ(address->url, *c.url);
      EXPECT_EQ(address->task_url, "https://relay.test:16667/p/box1/api/printer3d/tasks/j3");
    }
  }
}

TEST(PrintModelUrl, TheRequestedVersionIsTheTaskOrItsFirstMatchingHistoryEntry) {
  // The history holds decoys ahead of the match: a bare number, a version written as 4.0 and a
  // negative one. The modelVersion values tell the entries apart, so picking the wrong one shows.
  const auto task = nlohmann::json::parse(R"({"id":"j3","version":5,"modelVersion":9,
    "history":[7,{"version":4.0,"modelVersion":1},{"version":-4},{"version":4,"modelVersion":2},
               {"version":4,"modelVersion":3}]})");
  EXPECT_EQ(find_version_entry(task, 5), task);
  // Entry 4.0 would equal 4 in a plain JSON comparison; the expected modelVersion 2 proves that it
  // was skipped and that the first of the two whole-number matches won.
  EXPECT_EQ(find_version_entry(task, 4),
            nlohmann::json::parse(R"({"version":4,"modelVersion":2})"));
  // The 7 in the history is a bare number, not an entry with a version.
  EXPECT_EQ(find_version_entry(task, 7), std::nullopt);
  EXPECT_EQ(find_version_entry(task, 6), std::nullopt);
  // A history that is an object is not searched, even though it holds the wanted version itself.
  EXPECT_EQ(
      find_version_entry(nlohmann::json::parse(R"({"version":5,"history":{"version":6}})"), 6),
      std::nullopt);
  EXPECT_EQ(find_version_entry(nlohmann::json::array(), 6), std::nullopt);
}

// Both names are compared with case and must be strings; further fields such as id do no harm. A
// missing field or an answer that is no object counts as foreign.
TEST(PrintBoxOwner, TheAnswerMustNameTheScopesAccountAndDeviceExactly) {
  const Scope scope{"acc-1", "Dev_2", "", 0};
  const struct {
    const char* value;
    bool owned;
  } cases[] = {
      {R"({"ownerUuid":"acc-1","deviceId":"Dev_2","id":"j3"})", true},
      {R"({"ownerUuid":"ACC-1","deviceId":"Dev_2"})", false},
      {R"({"ownerUuid":"acc-1","deviceId":"dev_2"})", false},
      {R"({"ownerUuid":"acc-1"})", false},
      {R"({"deviceId":"Dev_2"})", false},
      {R"({"ownerUuid":1,"deviceId":"Dev_2"})", false},
      {R"(["acc-1","Dev_2"])", false},
      {R"("acc-1")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto checked = check_owner(nlohmann::json::parse(c.value), scope);
    EXPECT_EQ(checked ? "ok" : checked.error().text, c.owned ? "ok" : box_answer_foreign);
  }
}

// A box behind the relay host, answering what the test sets.
struct BoxPeer : ::testing::Test {
  // Called by the peer while the test changes the response, hence the lock here and in
  // answer_with.
  PeerResponse answer(const PeerRequest&) {
    std::lock_guard lock(mutex);
    return response;
  }
  void answer_with(PeerResponse next) {
    std::lock_guard lock(mutex);
    response = std::move(next);
  }
  // A new client is made for each call, and the seam leads the relay's name and port to the local
  // peer.
  Result<nlohmann::json> fetch() {
    const auto client =
        box_client({.relay_host = relay, .network = peer.seam_for(relay, box_port)});
    return download_from_box(*client, "https://relay.test:16667/p/b/api/printer3d/tasks/j3", "a1");
  }

  // Order matters: the peer comes last, so its handler finds the mutex and response already built,
  // and it is destroyed before them.
  std::mutex mutex;
  PeerResponse response;
  testing::TestCa ca;
  testing::HttpsPeer peer{ca, {relay}, [this](const PeerRequest& r) { return answer(r); }};
};

TEST_F(BoxPeer, AJsonAnswerCarriesTheBindingAndIsHeldToItsLimit) {
  // The wrapping {"task":"..."} takes 11 characters, so the text has exactly the given size, and
  // dumping the parsed value gives the same length back.
  const auto padded = [](std::size_t size) {
    return R"({"task":")" + std::string(size - 11, 'x') + "\"}";
  };
  // The limit itself passes and one byte more fails, with a declared length and also when the
  // answer simply ends with the connection. A 404 is refused despite its valid JSON body, and two
  // JSON values in one answer are invalid.
  const struct {
    PeerResponse response;
    std::string expected;
  } cases[] = {
      {{.body = " {\"task\":{\"id\":\"j3\"}} \n"}, R"({"task":{"id":"j3"}})"},
      {{.body = padded(box_answer_limit)}, "limit"},
      {{.body = padded(box_answer_limit + 1)}, box_answer_too_large},
      {{.body = padded(box_answer_limit + 1), .close_delimited = true}, box_answer_too_large},
      {{.status = 404, .body = "{}"}, box_refused(404)},
      {{.status = 302, .headers = {{"Location", "https://relay.test:16667/p/b/api/printer3d/x"}}},
       "盒子校验失败（HTTP 302），请重新连接"},
      {{.status = 500}, box_refused(500)},
      {{.body = "{\"task\":"}, box_answer_invalid},
      {{.body = ""}, box_answer_invalid},
      {{.body = "{} {}"}, box_answer_invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    answer_with(c.response);
    const auto value = fetch();
    // "limit" is a marker that keeps the huge expected text out of the table and the trace.
    if (c.expected == "limit") {
      ASSERT_TRUE(value.has_value()) << value.error().text;
      EXPECT_EQ(value->dump().size(), box_answer_limit);
    } else {
      EXPECT_EQ(value ? value->dump() : value.error().text, c.expected);
    }
  }
  const auto requests = peer.requests();
  // One request per case also shows that the 302 was not followed.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/p/b/api/printer3d/tasks/j3");
    EXPECT_EQ(request.header("x-expected-account-uuid"), "a1");
  }
}

// Separates two failures: no connection at all gives box_unreachable, while an answer that starts
// and then stops gives box_answer_unreadable.
TEST(PrintBoxRequest, ABoxThatCannotBeReachedOrBreaksOffSaysSo) {
  testing::TestCa ca;
  {
    // Nothing listens where the box should be.
    const auto client =
        box_client({.relay_host = relay,
                    .network = {{{relay, box_port, "127.0.0.1", 1}}, ca.ca_file().string()}});
    const auto value =
        download_from_box(*client, "https://relay.test:16667/p/b/api/printer3d/status", "a1");
    EXPECT_EQ(value.error().text, box_unreachable);
  }
  // An answer cut off after its head.
  testing::HttpsPeer cut{
      ca, {relay}, [](const PeerRequest&) {
        // The head promises 100 bytes but only 8 arrive before the connection closes, so the
        // failure must come from reading, not from parsing the partial JSON.
        return PeerResponse{
            .headers = {{"Content-Length", "100"}}, .body = "{\"task\":", .close_delimited = true};
      }};
  const auto client = box_client({.relay_host = relay, .network = cut.seam_for(relay, box_port)});
  const auto value =
      download_from_box(*client, "https://relay.test:16667/p/b/api/printer3d/status", "a1");
  EXPECT_EQ(value.error().text, box_answer_unreadable);
}

}  // namespace
}  // namespace corvane::printer3d
