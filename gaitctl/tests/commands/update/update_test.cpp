// The update commands run as the real program against a stand-in patchd,
// with stand-ins for journalctl first on PATH.
#include <json/reader.hpp>
#include <json/writer.hpp>
#include <rpc/envelope.hpp>
#include <testing/fake_daemon.hpp>
#include <testing/shell_output.hpp>
#include <testing/temp_folder.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gaitctl_run.hpp"

namespace {

using testing::FakeDaemon;

using gaitctl_test::ProgramRun;

class UpdateCommand : public ::testing::Test {
 protected:
  // gaitctl with `words` and the daemon's socket given after them; `setting`
  // goes before the program (an environment assignment, a `cd`).
  ProgramRun run(const std::string& words, const std::string& setting = "") {
    return gaitctl_test::gaitctl(words + " --socket " + daemon_.path().string(),
                                 {.before = setting});
  }

  // A stand-in program under bin/; "PATH=<bin>:$PATH" puts it first.
  std::string stub(std::string_view name, std::string_view script) {
    // A shell searching PATH passes over files without execute permission, so the mode has to be
    // set after writing.
    const auto path =
        folder_.write("bin/" + std::string(name), "#!/bin/sh\n" + std::string(script));
    ::chmod(path.c_str(), 0755);
    return "PATH=" + (folder_ / "bin").string() + ":$PATH";
  }

  // The requests the daemon received for `method`, in order.
  std::vector<rpc::Request> requests(std::string_view method) const {
    std::vector<rpc::Request> found;
    for (const std::string& line : daemon_.lines()) {
      // Each logged line ends in a newline, which is cut off before parsing. Lines that do not
      // read as a request are skipped.
      auto request = rpc::Request::read(line.substr(0, line.size() - 1));
      if (request && request->method == method) found.push_back(*request);
    }
    return found;
  }

  // The params of the one request for `method`, as compact JSON.
  std::string params_of(std::string_view method) const {
    auto found = requests(method);
    // Any count but one gives a text that no expected JSON matches, so the comparison fails and
    // shows the count.
    if (found.size() != 1) return "requests: " + std::to_string(found.size());
    // Absent params become null, which keeps them apart from an empty object.
    return json::to_string(found[0].params.value_or(json::Value()));
  }

  // A later call for the same method replaces the earlier answer, which several tests rely on. The
  // ASSERT ends this helper alone, not the test that called it.
  void answer(const std::string& method, std::string_view result_json) {
    auto value = json::parse(result_json);
    ASSERT_TRUE(value) << result_json;
    daemon_.on(method, FakeDaemon::result(*value));
  }

  FakeDaemon daemon_;
  testing::TempFolder folder_{"gaitctl-update"};
};

// Seconds since the Unix epoch, the unit the daemon's last_checked uses.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(UpdateCommand, StatusReportsEachComponentOnTheSocketGivenAfterTheSubcommand) {
  // Ages are shown against the real clock, so the times are set relative to now. Ninety seconds
  // prints as "1 minute ago" and leaves half a minute before it could become two. The other time
  // is an hour ahead, so it is still in the future when the program reads it.
  const std::string ninety_ago = std::to_string(now_seconds() - 90);
  const std::string ahead = std::to_string(now_seconds() + 3600);
  // The five components cover the ways health is told: healthy, unhealthy without a reason,
  // degraded, unhealthy with a reason, and no health field at all, which prints "no probe". When
  // degraded is true that word replaces UNHEALTHY, although healthy is false as well.
  answer("update.status", R"([
      {"component":"daemon","installed":"0.15.1","phase":"idle","healthy":true},
      {"component":"model","installed":"1.0.0","phase":"idle","healthy":false,"degraded":false},
      {"component":"voice","phase":"swapping","healthy":false,"degraded":true,"reason":"slow",
       "pinned":"2.0.0","last_checked":)" +
                              ninety_ago + R"(,
       "last_attempt":{"at":5,"component":"voice","to":"2.0.0","outcome":{"kind":"success"}},
       "last_check_attempt":{"at":7,"error":"dns failed"}},
      {"component":"tts","phase":"idle","healthy":false,"reason":"no heartbeat","last_checked":)" +
                              ahead + R"(},
      {"component":"lamp","phase":"idle"}])");
  ProgramRun run = this->run("update status");
  EXPECT_EQ(run.status, 0) << run.err;
  // The last attempt is printed as JSON rebuilt from the record, not copied from the answer: the
  // absent "from" appears as null, and the fields follow the record's order instead of being
  // sorted.
  EXPECT_EQ(run.out,
            "daemon: 0.15.1 (healthy)\n"
            "model: 1.0.0 (UNHEALTHY: no reason given)\n"
            "voice: none (degraded: slow)\n"
            "  pinned to 2.0.0\n"
            "  last attempt: "
            R"({"at":5,"component":"voice","from":null,"to":"2.0.0","outcome":{"kind":"success"}})"
            "\n"
            "  source last answered 1 minute ago\n"
            "  last check failed: dns failed\n"
            "tts: none (UNHEALTHY: no heartbeat)\n"
            "  source last answered at a time this clock has not reached (not synced yet?)\n"
            "lamp: none (no probe)\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(params_of("update.status"), "{}");
}

// Here an answer of unexpected shape is no error, unlike in the robot and network commands: it is
// printed as indented JSON with sorted keys, and the status is 0. The same form serves --json,
// whether or not the answer would have read. A bare null, as from the rollback, prints as "null".
TEST_F(UpdateCommand, AnswersThatDoNotReadArePrintedAsIndentedJsonAndSucceed) {
  struct Case {
    std::string words;
    std::string method;
    std::string answer;
    std::string printed;
  };
  const Case cases[] = {
      {"update status", "update.status", R"({"daemon":{"installed":"0.15.1"}})",
       "{\n  \"daemon\": {\n    \"installed\": \"0.15.1\"\n  }\n}\n"},
      {"update status --json", "update.status", R"([{"phase":"idle","component":"d"}])",
       "[\n  {\n    \"component\": \"d\",\n    \"phase\": \"idle\"\n  }\n]\n"},
      {"update log", "update.log", R"([{"at":1}])", "[\n  {\n    \"at\": 1\n  }\n]\n"},
      {"update show", "update.show", R"({"run":1,"component":"d","events":[{"event":"note"}]})",
       "{\n  \"component\": \"d\",\n  \"events\": [\n    {\n      \"event\": \"note\"\n    }\n  "
       "],\n  \"run\": 1\n}\n"},
      {"update show --json", "update.show", R"({"run":1,"component":"d","events":[],"b":[]})",
       "{\n  \"b\": [],\n  \"component\": \"d\",\n  \"events\": [],\n  \"run\": 1\n}\n"},
      {"update rollback daemon", "update.rollback", "null", "null\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // Both `update status` cases use the one daemon, so the second answer has to take the place of
    // the first.
    answer(c.method, c.answer);
    ProgramRun run = this->run(c.words);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.printed);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(UpdateCommand, EachSubcommandSendsItsParams) {
  struct Case {
    std::string words;
    std::string method;
    std::string params;
  };
  // Both flags are sent even when false, so patchd need not know the defaults.
  const std::string plain_options = R"("options":{"dry_run":false,"interrupt_sessions":false})";
  // The target depends on which options are given: none sends "latest", --version sends
  // {"exact":...}, --staging alone sends "staging", the two together send {"staging_exact":...},
  // and --ref sends {"ref":...}. Optional arguments have two habits to keep apart: a check without
  // a component names "daemon", while a pin without a version and a show without a run send an
  // explicit null.
  const Case cases[] = {
      {"update check", "update.check", R"({"component":"daemon"})"},
      {"update check model", "update.check", R"({"component":"model"})"},
      {"update apply daemon", "update.apply",
       R"({"component":"daemon",)" + plain_options + R"(,"target":"latest"})"},
      {"update apply daemon --staging --version 1.2.3-rc.1", "update.apply",
       R"({"component":"daemon",)" + plain_options +
           R"(,"target":{"staging_exact":"1.2.3-rc.1"}})"},
      {"update apply daemon --staging", "update.apply",
       R"({"component":"daemon",)" + plain_options + R"(,"target":"staging"})"},
      {"update apply model --version 0.15.1", "update.apply",
       R"({"component":"model",)" + plain_options + R"(,"target":{"exact":"0.15.1"}})"},
      {"update apply daemon --ref main --dry-run --interrupt-sessions", "update.apply",
       R"({"component":"daemon","options":{"dry_run":true,"interrupt_sessions":true},)"
       R"("target":{"ref":"main"}})"},
      {"update rollback daemon", "update.rollback", R"({"component":"daemon"})"},
      {"update reset-to-golden model", "update.resetToGolden", R"({"component":"model"})"},
      {"update select daemon 0.14.0", "update.select",
       R"({"component":"daemon","version":"0.14.0"})"},
      {"update pin daemon", "update.pin", R"({"component":"daemon","version":null})"},
      {"update pin daemon 0.15.1", "update.pin", R"({"component":"daemon","version":"0.15.1"})"},
      {"update log", "update.log", R"({"limit":20})"},
      {"update log -n 5", "update.log", R"({"limit":5})"},
      {"update show", "update.show", R"({"run":null})"},
      {"update show 4 --json", "update.show", R"({"run":4})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    answer(c.method, R"({"ok":true})");
    // The log keeps the requests of earlier cases, and update.apply is used by five of them.
    // Counting before the run lets the check below prove that exactly one request was added, and
    // sent.back() is then that one.
    const std::size_t before = requests(c.method).size();
    ProgramRun run = this->run(c.words);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\n  \"ok\": true\n}\n");
    auto sent = requests(c.method);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(json::to_string(sent.back().params.value_or(json::Value())), c.params);
  }
}

// The path is resolved by the tool before it is sent, so what patchd receives does not depend on
// the directory the user typed it in.
TEST_F(UpdateCommand, FromMustBeADirectoryAndIsSentCanonical) {
  answer("update.apply", "{}");
  folder_.write("work/build/.keep", "");
  folder_.write("work/file", "x");
  // The link shows that resolving goes beyond making the path absolute: ./linked must be sent as
  // the path of work/build.
  std::filesystem::create_directory_symlink(folder_ / "work/build", folder_ / "work/linked");
  const std::string in_work = "cd " + (folder_ / "work").string() + " &&";
  // The expected path is made canonical too, since the temporary folder may itself lie behind a
  // link.
  const std::string build = std::filesystem::canonical(folder_ / "work/build").string();

  ProgramRun linked = run("update apply daemon --from ./linked", in_work);
  EXPECT_EQ(linked.status, 0) << linked.err;
  auto sent = requests("update.apply");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::to_string(sent[0].params.value_or(json::Value())),
            R"({"component":"daemon","options":{"dry_run":false,"from_dir":)" +
                json::to_string(json::Value(build)) +
                R"(,"interrupt_sessions":false},"target":"latest"})");

  // A file that exists can be resolved, so its error shows the canonical path. A path that does
  // not exist cannot, so its error repeats what was typed, along with the system's message.
  const std::string file = std::filesystem::canonical(folder_ / "work/file").string();
  ProgramRun not_dir = run("update apply daemon --from ./file", in_work);
  EXPECT_EQ(not_dir.status, 2);
  EXPECT_EQ(not_dir.err, "error: --from " + file + " is not a directory\n");
  ProgramRun missing = run("update apply daemon --from ./nowhere", in_work);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "error: --from ./nowhere: No such file or directory (os error 2)\n");
  // The count is still the one from the first run, so neither refused path reached the daemon.
  EXPECT_EQ(requests("update.apply").size(), 1u);
}

TEST_F(UpdateCommand, DaemonErrorsEndTheCommandThroughTheCodeTableAfterTheProgressShown) {
  // One answer carries two lines: a progress notification, which has no id, and then the error
  // reply that ends the call. The tool must show the first and go on waiting for the second.
  daemon_.on("update.apply", [](const rpc::Request& request) {
    return FakeDaemon::Answer{
        R"({"jsonrpc":"2.0","method":"update.progress","params":{"component":"daemon",)"
        R"("phase":"downloading","percent":42}})"
        "\n" +
        FakeDaemon::error_line(request, 1, "an update is already running")};
  });
  daemon_.on("update.rollback", FakeDaemon::error(14, "cannot write the release store"));
  ProgramRun busy = run("update apply daemon");
  EXPECT_EQ(busy.status, 4);
  EXPECT_EQ(busy.out, "");
  // Progress goes to stderr, so stdout stays empty when the update is refused. The error follows
  // on a line of its own.
  EXPECT_EQ(busy.err, "  Downloading 42%\nerror: an update is already running\n");
  ProgramRun full = run("update rollback daemon");
  EXPECT_EQ(full.status, 6);
  EXPECT_EQ(full.err, "error: cannot write the release store\n");
}

TEST_F(UpdateCommand, LogPrintsOneLinePerRunNewestFirst) {
  // The list is already newest first, and the tool keeps the order it receives. The second entry
  // has no run number, shown as "-", and neither a from nor a to, which together print as "unknown
  // version".
  answer("update.log", R"([
      {"at":1700000000,"component":"daemon","from":"0.14.0","to":"0.15.1",
       "outcome":{"kind":"success"},"run":12},
      {"at":1699990000,"component":"model","from":null,"to":null,
       "outcome":{"kind":"aborted","reason":"busy"}}])");
  ProgramRun run = this->run("update log");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "  12  2023-11-14 22:13:20  daemon     0.14.0 → 0.15.1: applied\n"
            "   -  2023-11-14 19:26:40  model      unknown version: refused — busy\n");
  // An empty history prints nothing at all, not even a heading.
  answer("update.log", "[]");
  EXPECT_EQ(this->run("update log").out, "");
}

// A run of two events 100 s apart that restarted one unit.
constexpr std::string_view kRun = R"({"run":3,"component":"daemon","events":[
    {"at":1700000000,"event":"phase","phase":"swapping"},
    {"at":1700000050,"event":"unit","unit":"gaitd","action":"restarted"},
    {"at":1700000100,"event":"ended","outcome":{"kind":"success"},"summary":"applied"}]})";

// The middle column is the time since the previous event, not since the start, so both later
// events show +50s though the last comes 100 seconds in. The journal window opens at the first
// event and closes 60 seconds after the last: 1700000100 + 60 = 1700000160, which is 22:16:00.
constexpr std::string_view kRunText =
    "run 3 · daemon · 2023-11-14 22:13:20 UTC\n"
    "  applied\n"
    "\n"
    "  22:13:20           swapping\n"
    "  22:14:10     +50s  unit         gaitd: restarted\n"
    "  22:15:00     +50s  ended        applied\n"
    "\n"
    "  ── journal · 2023-11-14 22:13:20 to 2023-11-14 22:16:00 UTC ──\n";

// The query for kRun uses the same window in epoch seconds. It names patchd first and then the
// unit found in the run's unit event.
constexpr std::string_view kQuery =
    "journalctl --utc --no-pager --since=@1700000000 --until=@1700000160 --unit=patchd "
    "--unit=gaitd";

TEST_F(UpdateCommand, ShowWithoutTheJournalPrintsTheQueryAndRunsNothing) {
  answer("update.show", kRun);
  const std::string path = stub("journalctl", "touch \"$0.ran\"\n");
  ProgramRun run = this->run("update show --no-journal", path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kRunText) + "  " + std::string(kQuery) + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "bin/journalctl.ran"));
  // This must come before the second run, because params_of accepts a single request.
  EXPECT_EQ(params_of("update.show"), R"({"run":null})");

  answer("update.show", R"({"run":3,"component":"daemon","events":[]})");
  // Without events there is no window to ask about, so the journal section is left out and
  // journalctl is not started, even though --no-journal is not given this time.
  EXPECT_EQ(this->run("update show 3", path).out, "run 3 · daemon · no events recorded\n\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "bin/journalctl.ran"));
}

TEST_F(UpdateCommand, ShowSplicesTheJournalLinesThatTheTranscriptLacks) {
  answer("update.show", kRun);
  const std::string path = stub("journalctl",
                                "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                                "printf 'Nov 14 22:13:21 robot gaitd[7]: started\\r\\n'\n"
                                "printf 'Nov 14 22:13:22 robot patchd[9]: updater::hooks: hi\\n'\n"
                                "printf '\\n  -- No entries --\\nlast'\n"
                                "echo 'not shown' >&2\n");
  ProgramRun run = this->run("update show", path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kRunText) +
                         "  Nov 14 22:13:21 robot gaitd[7]: started\n"
                         "  \n"
                         "  last\n");
  EXPECT_EQ(run.err, "");
  // One argument per line matches kQuery word for word, so the query shown to the user and the one
  // that runs agree.
  EXPECT_EQ(testing::file_text(folder_ / "bin/journalctl.args"),
            "--utc\n--no-pager\n--since=@1700000000\n--until=@1700000160\n--unit=patchd\n"
            "--unit=gaitd\n");
}

// A journal holding just the marker counts as empty once that line is dropped. The command still
// succeeds, since the transcript itself was shown, and the hint repeats the query with sudo in
// front.
TEST_F(UpdateCommand, AnEmptyJournalOffersTheQueryToRunWithSudo) {
  answer("update.show", kRun);
  ProgramRun run = this->run("update show", stub("journalctl", "echo '-- No entries --'\n"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kRunText) +
                         "  nothing, which on this board usually means no permission to read "
                         "system logs \n"
                         "               rather than an update that logged nothing. Try it "
                         "directly:\n"
                         "  sudo " +
                         std::string(kQuery) + "\n");
}

TEST_F(UpdateCommand, UnitNamesFromPatchdAreOneArgumentAndQuotedWhereShownForPasting) {
  // The unit name holds a space, a semicolon and a variable, all of which a shell would act on.
  // The single event at 10 gives the window 10 to 70.
  answer("update.show", R"({"run":3,"component":"daemon","events":[
      {"at":10,"event":"unit","unit":"x; touch $HOME/owned","action":"restarted"}]})");
  const std::string path = stub("journalctl", "printf '%s\\n' \"$@\" > \"$0.args\"\n");
  // HOME points into the test's folder, so if the name were ever run as a command, its touch would
  // leave the file `owned` where the checks look.
  ProgramRun run = this->run("update show", "HOME=" + folder_.path().string() + " " + path);
  EXPECT_EQ(run.status, 0) << run.err;
  // Quotes are put around the one argument that needs them, leaving the rest of the line plain.
  EXPECT_NE(run.out.find("\n  sudo journalctl --utc --no-pager --since=@10 --until=@70 "
                         "--unit=patchd '--unit=x; touch $HOME/owned'\n"),
            std::string::npos)
      << run.out;
  // The program receives the name as a single argument without the quotes, which belong to the
  // displayed form alone.
  EXPECT_EQ(testing::file_text(folder_ / "bin/journalctl.args"),
            "--utc\n--no-pager\n--since=@10\n--until=@70\n--unit=patchd\n"
            "--unit=x; touch $HOME/owned\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "owned"));

  // Pasting the offered line runs the query and nothing else.
  const std::string offered = run.out.substr(run.out.find("sudo ") + 5);
  testing::shell_output("cd " + folder_.path().string() + " && HOME=" + folder_.path().string() +
                        " " + path + " " + offered + " 2>/dev/null");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "owned"));
  EXPECT_NE(testing::file_text(folder_ / "bin/journalctl.args").find("--unit=x; touch $HOME/owned"),
            std::string::npos);
}

TEST_F(UpdateCommand, AJournalThatCannotBeReadIsReportedInsideTheSection) {
  answer("update.show", kRun);
  // When journalctl fails, its stderr becomes the explanation. Surrounding spaces are trimmed, and
  // the byte that is not UTF-8 is shown as U+FFFD, the bytes EF BF BD in the expected text. The
  // status stays 0 because the run itself was reported.
  ProgramRun failed = this->run(
      "update show", stub("journalctl", "echo '  Failed to open journal: \\377 ' >&2\nexit 1\n"));
  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.out, std::string(kRunText) +
                            "  could not be read: Failed to open journal: \xEF\xBF\xBD\n  " +
                            std::string(kQuery) + "\n");

  const std::string empty_bin = (folder_ / "empty").string();
  std::filesystem::create_directory(empty_bin);
  // PATH is replaced here, not extended, so an installed journalctl cannot be found either.
  // Failing to start the program is worded differently from a program that starts and fails.
  ProgramRun absent = this->run("update show", "PATH=" + empty_bin);
  EXPECT_EQ(absent.status, 0);
  EXPECT_EQ(absent.out,
            std::string(kRunText) +
                "  could not run journalctl: No such file or directory (os error 2)\n  " +
                std::string(kQuery) + "\n");
}

TEST_F(UpdateCommand, WatchPrintsProgressUntilPatchdCloses) {
  daemon_.on("update.subscribe", [](const rpc::Request& request) {
    const std::string progress = R"({"jsonrpc":"2.0","method":"update.progress","params":)";
    // The subscription is accepted first, then five lines follow, of which two are to be shown.
    // Text that is not JSON, a notification of another method and a progress record with an
    // unknown phase must each be passed over without ending the watch. Closing the connection
    // afterwards is what ends the command.
    return FakeDaemon::Answer{
        FakeDaemon::result_line(request, json::Object{{"accepted", true}}) + progress +
            R"({"component":"daemon","phase":"downloading","percent":42}})" + "\n" +
            "not json at all\n" + R"({"jsonrpc":"2.0","method":"robot.state","params":{}})" + "\n" +
            progress + R"({"component":"daemon","phase":"nowhere"}})" + "\n" + progress +
            R"({"component":"daemon","phase":"swapping","detail":"x"}})" + "\n",
        FakeDaemon::Answer::Then::close};
  });
  ProgramRun run = this->run("update watch");
  EXPECT_EQ(run.status, 0) << run.err;
  // The percentage prints as Some(42) or None, and the detail sent with the last record is not
  // shown. Stderr stays empty as well, so the skipped lines bring no complaint.
  EXPECT_EQ(run.out, "daemon Downloading Some(42)\ndaemon Swapping None\n");
  EXPECT_EQ(run.err, "");
  auto sent = requests("update.subscribe");
  ASSERT_EQ(sent.size(), 1u);
  // The subscription uses the fixed id 999, so a change to it would show here.
  EXPECT_EQ(sent[0].id, rpc::Id::number(999));
  EXPECT_EQ(json::to_string(sent[0].params.value_or(json::Value())), "{}");
}

// The fixture's own `run` would add the address of the live daemon, so the program is started
// directly with a socket path that nothing has created. The system's reason after the colon is
// left unchecked.
TEST_F(UpdateCommand, AnUnreachablePatchdIsStatusThree) {
  const std::string socket = (folder_ / "p.sock").string();
  ProgramRun run = gaitctl_test::gaitctl("update status --socket " + socket);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err.rfind("error: cannot reach patchd at " + socket + ": ", 0), 0u) << run.err;
}

}  // namespace
