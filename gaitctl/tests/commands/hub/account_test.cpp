// The account commands against a stand-in patchd: the status text, the
// sign-in code and the wait for its approval, signing out.
#include <gaitctl/commands/hub/account_report.hpp>
#include <gaitctl/daemon_client.hpp>
#include <zorl/clock.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "gaitctl_run.hpp"

namespace {

using gaitctl::ToolError;
using gaitctl_test::answers;
using gaitctl_test::answers_in_turn;
using gaitctl_test::gaitctl;
using gaitctl_test::params_sent;
using testing::FakeDaemon;

// Checks the account commands at three depths: the status text rendered straight from records, the
// approval wait run in this process on a hand-moved clock, and the whole gaitctl program run
// through sh. The latter two talk to a FakeDaemon whose replies are scripted before the call;
// afterwards params_sent shows what was asked of it. The small builders fill in records for the
// text table, while kWaiting and kSignedIn are the raw replies used for polling.
rpc::Account account(std::int64_t token_expires_in, bool refreshable = true) {
  return {.username = "alice", .token_expires_in = token_expires_in, .refreshable = refreshable};
}

// Only the time left varies between cases, since the status text turns it into whole minutes
// rounded down: 59 gives 0 minutes and 600 gives 10.
rpc::AccountLoginResult waiting_login(std::uint64_t expires_in) {
  return {.user_code = "ABCD-EFGH",
          .verification_uri = "https://x/device",
          .verification_uri_complete = "https://x/device?code=ABCD-EFGH",
          .expires_in = expires_in,
          .interval = 5};
}

TEST(AccountStatusText, SaysWhoTheRobotBelongsToAndHowLongItsTokenLasts) {
  struct Case {
    rpc::AccountStatusResult status;
    std::string text;
  };
  const std::string alice = "signed in as alice\n";
  // Token times are seconds, and the days shown are the whole days plus one: 86'400 is one full
  // day, so "under 2 days", and 1 gives "under 1 days". From 259'200, three full days, the line is
  // dropped. Zero already counts as expired, and refreshable then chooses between the two
  // explanations. A pending login and the last error follow in that order, whether or not someone
  // is signed in.
  const Case cases[] = {
      {{},
       "not signed in\n  this robot is reachable on its own network only. `gaitctl account "
       "login` changes that\n"},
      {{.account = account(86'400)}, alice + "  the token expires in under 2 days\n"},
      {{.account = account(1)}, alice + "  the token expires in under 1 days\n"},
      {{.account = account(259'199)}, alice + "  the token expires in under 3 days\n"},
      {{.account = account(259'200)}, alice},
      {{.account = account(0, true)},
       alice + "  the stored token has expired and the robot could not renew it — sign in again\n"},
      {{.account = account(-30, true)},
       alice + "  the stored token has expired and the robot could not renew it — sign in again\n"},
      {{.account = account(-30, false)},
       alice + "  the stored token has expired and there is nothing to renew it with — sign in "
               "again\n"},
      {{.account = account(300'000), .login = waiting_login(59)},
       alice + "a login is waiting for approval: enter ABCD-EFGH at https://x/device (0 minutes "
               "left)\n"},
      {{.login = waiting_login(600), .last_error = "access denied"},
       "not signed in\n  this robot is reachable on its own network only. `gaitctl account "
       "login` changes that\na login is waiting for approval: enter ABCD-EFGH at "
       "https://x/device (10 minutes left)\nlast login attempt: access denied\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(gaitctl::account::render_status(c.status), c.text);
}

// The wait for approval, with a clock that moves only when the loop pauses.
class ApprovalWait : public ::testing::Test {
 protected:
  // What one wait returned, together with what it printed on each stream.
  struct Outcome {
    gaitctl::ToolResult<void> result;
    std::string out;
    std::string err;
  };

  // Runs one wait over a new connection to the fixture's daemon, with both streams captured. The
  // daemon, the clock and the recorded pauses carry over when a test calls this twice.
  Outcome wait(std::uint64_t expires_in) {
    auto patchd = gaitctl::DaemonClient::connect("patchd", daemon.path());
    EXPECT_TRUE(patchd);
    // The pause notes the span and moves the clock by it instead of sleeping, so 600 seconds of
    // waiting cost no real time. Without the advance, the code would never run out for a daemon
    // that keeps answering kWaiting.
    const gaitctl::commands::Pacing pacing{clock, [this](zorl::Duration span) {
                                             pauses.push_back(span);
                                             clock.advance(span);
                                           }};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto result = gaitctl::account::wait_for_approval(*patchd, expires_in, pacing);
    // Both captures have to be ended before the next wait, because GoogleTest allows one capture
    // per stream at a time.
    std::string err = ::testing::internal::GetCapturedStderr();
    return {std::move(result), ::testing::internal::GetCapturedStdout(), std::move(err)};
  }

  // Counts over the daemon's whole life, not per wait, so a second wait in the same test adds to
  // the first one's number.
  std::size_t polls() const { return params_sent(daemon, "account.status").size(); }

  FakeDaemon daemon;
  // Not set back between waits, so a second wait starts at the time the first one ended and its
  // limit has to count from there.
  zorl::ManualClock clock;
  std::vector<zorl::Duration> pauses;
};

// The expires_in of 9 in here does not set the limit of the wait, which comes from the argument:
// wait(0) gives up after one poll of this same reply.
constexpr const char* kWaiting =
    R"({"login":{"user_code":"C","verification_uri":"u","verification_uri_complete":"v","expires_in":9,"interval":5}})";
constexpr const char* kSignedIn =
    R"({"account":{"username":"alice","token_expires_in":90000,"refreshable":true}})";

TEST_F(ApprovalWait, PollsEveryThreeSecondsUntilTheAccountIsThere) {
  // The clock stands at 3 s and 6 s for the two waiting replies and at 9 s for the one that ends
  // the wait.
  daemon.on("account.status", answers_in_turn({kWaiting, kWaiting, kSignedIn}));
  Outcome outcome = wait(600);
  ASSERT_TRUE(outcome.result) << outcome.result.error().message;
  EXPECT_EQ(outcome.out, "Signed in as alice.\n");
  // Progress goes to standard error, which leaves standard output to the result alone.
  EXPECT_EQ(outcome.err, "Waiting for approval…\n");
  EXPECT_EQ(polls(), 3u);
  // Three pauses for three polls: each poll, the first included, comes after a pause.
  EXPECT_EQ(pauses, std::vector<zorl::Duration>(3, std::chrono::seconds(3)));
  EXPECT_EQ(params_sent(daemon, "account.status"), std::vector<std::string>(3, "{}"));
}

TEST_F(ApprovalWait, ACodeThatRunsOutFailsAtTheFirstPollPastItsTime) {
  daemon.on("account.status", answers(kWaiting));
  // Even with no time left the daemon is asked once, after the first pause, before the wait gives
  // up.
  Outcome zero = wait(0);
  EXPECT_EQ(zero.result.error(),
            (ToolError{"the code expired before it was approved — run `account login` again", 1}));
  EXPECT_EQ(polls(), 1u);

  // 7 s: polls at 3 s and 6 s are inside, the one at 9 s is not.
  Outcome seven = wait(7);
  EXPECT_FALSE(seven.result);
  // The one poll of the first wait plus three of this one.
  EXPECT_EQ(polls(), 1u + 3u);
}

TEST_F(ApprovalWait, EndsOnWhatTheAnswerSaysFirst) {
  struct Case {
    std::string answer;
    std::optional<std::string> failure;  // none: signed in
  };
  // The order of precedence: an account beats an error, an error beats a login still shown as
  // pending, and an answer with none of them ends the wait too. A reply that cannot be read is a
  // failure at once, not a reason to poll again.
  const Case cases[] = {
      // Signed in beside an old error: the account wins.
      {R"({"account":{"username":"alice","token_expires_in":5,"refreshable":false},"last_error":"old"})",
       std::nullopt},
      {R"({"login":{"user_code":"C","verification_uri":"u","verification_uri_complete":"v","expires_in":9,"interval":5},"last_error":"denied"})",
       "the login did not complete: denied"},
      {"{}", "the login is no longer in flight, and this robot is signed in to nothing"},
      {R"({"account":{"username":"alice"}})",
       "cannot read the daemon's answer (missing field `token_expires_in`). Are gaitctl and "
       "patchd the same build?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each round scripts the same method anew, and the expectations rely on the new script taking
    // the place of the last.
    daemon.on("account.status", answers(c.answer));
    Outcome outcome = wait(600);
    if (!c.failure) {
      EXPECT_TRUE(outcome.result);
      EXPECT_EQ(outcome.out, "Signed in as alice.\n");
    } else {
      // The error may be looked at only once the result is known to hold one.
      ASSERT_FALSE(outcome.result);
      EXPECT_EQ(outcome.result.error(), (ToolError{*c.failure, 1}));
      EXPECT_EQ(outcome.out, "");
    }
  }
}

TEST(AccountProgram, LoginShowsTheCodeAndWaitsForTheApproval) {
  FakeDaemon patchd;
  patchd.on(
      "account.login",
      answers(
          R"({"user_code":"ABCD-EFGH","verification_uri":"https://x/device",)"
          R"("verification_uri_complete":"https://x/device?c","expires_in":600,"interval":5})"));
  // The first poll already finds the account, so the run ends without a second one.
  patchd.on("account.status", answers(kSignedIn));
  auto run = gaitctl("account login --socket " + patchd.path().string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Open https://x/device and enter this code:\n\n    ABCD-EFGH\n\nSigned in as alice.\n");
  EXPECT_EQ(run.err, "Waiting for approval…\n");
  // Without --force the member is still sent, as false.
  EXPECT_EQ(params_sent(patchd, "account.login"), std::vector<std::string>{R"({"force":false})"});
}

TEST(AccountProgram, LoginWithoutWaitingOrAsJsonReturnsAtOnce) {
  FakeDaemon patchd;
  // The members are deliberately not in alphabetical order, so that the --json output below shows
  // them being sorted by name.
  const std::string login =
      R"({"verification_uri":"https://x/device","user_code":"ABCD-EFGH",)"
      R"("verification_uri_complete":"https://x/device?c","expires_in":600,"interval":5})";
  patchd.on("account.login", answers(login));
  const std::string socket = " --socket " + patchd.path().string();

  auto no_wait = gaitctl("account login --no-wait --force" + socket);
  EXPECT_EQ(no_wait.status, 0);
  EXPECT_EQ(no_wait.out,
            "Open https://x/device and enter this code:\n\n    ABCD-EFGH\n\nThe robot is waiting "
            "for it — `gaitctl account status` says whether it has been approved.\n");
  // No waiting line either: the wait is never entered.
  EXPECT_EQ(no_wait.err, "");

  auto json = gaitctl("account login --json" + socket);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(
      json.out,
      R"({"expires_in":600,"interval":5,"user_code":"ABCD-EFGH","verification_uri":"https://x/device",)"
      R"("verification_uri_complete":"https://x/device?c"})"
      "\n");
  // One entry for each run, in order: the first had --force, the JSON one did not.
  EXPECT_EQ(params_sent(patchd, "account.login"),
            (std::vector<std::string>{R"({"force":true})", R"({"force":false})"}));
  // Neither form polled, so both returned on the login answer alone.
  EXPECT_TRUE(params_sent(patchd, "account.status").empty());
}

TEST(AccountProgram, StatusAndLogoutReportWhatPatchdSays) {
  FakeDaemon patchd;
  const std::string socket = " --socket " + patchd.path().string();
  // The array form of the status: no account, no login, only the last error.
  patchd.on("account.status", answers(R"([null, null, "expired code"])"));
  // The first logout finds nobody signed in, the second finds alice.
  patchd.on("account.logout", answers_in_turn({"{}", R"({"was":"alice"})"}));

  auto status = gaitctl("account status" + socket);
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out,
            "not signed in\n  this robot is reachable on its own network only. `gaitctl account "
            "login` changes that\nlast login attempt: expired code\n");

  auto nobody = gaitctl("account logout" + socket);
  // Signing out when nobody is signed in counts as success.
  EXPECT_EQ(nobody.status, 0);
  EXPECT_EQ(nobody.out, "this robot was not signed in to anything\n");
  auto alice = gaitctl("account logout" + socket);
  EXPECT_EQ(alice.out,
            "signed out alice\n  this robot is no longer reachable from outside its own network\n");
  // Both runs sent the request, so the tool leaves it to the daemon to say whether anyone was
  // signed in.
  EXPECT_EQ(params_sent(patchd, "account.logout"), (std::vector<std::string>{"{}", "{}"}));
}

TEST(AccountProgram, RefusalsAndUnreadableAnswersEndWithTheirStatus) {
  FakeDaemon patchd;
  const std::string socket = " --socket " + patchd.path().string();
  patchd.on("account.login", FakeDaemon::error(4, "already signed in as alice; --force to switch"));
  patchd.on("account.status", answers("[]"));

  auto refused = gaitctl("account login" + socket);
  // The daemon's error code is not passed through as it is: code 4 ends the program with status 5,
  // and its message is printed after "error: ".
  EXPECT_EQ(refused.status, 5);
  EXPECT_EQ(refused.err, "error: already signed in as alice; --force to switch\n");
  EXPECT_EQ(refused.out, "");

  auto unreadable = gaitctl("account status" + socket);
  // An answer that came but cannot be read gives status 1, apart from the 3 below for a daemon
  // that cannot be reached.
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err,
            "error: cannot read the daemon's answer (invalid length 0, expected struct "
            "AccountStatusResult with 3 elements). Are gaitctl and patchd the same build?\n");

  // The folder exists but holds no socket of this name, so connecting fails before anything is
  // asked.
  auto unreachable =
      gaitctl("account status --socket " + (patchd.path().parent_path() / "no.sock").string());
  EXPECT_EQ(unreachable.status, 3);
}

}  // namespace
