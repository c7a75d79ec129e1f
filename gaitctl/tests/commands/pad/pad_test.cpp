// The gamepad commands: pairing through a stand-in tunerd with stub system
// tools first on PATH, and the button bindings in a parameter file of the
// test's own, checked against a stand-in gaitd and the real one.
#include <gaitctl/commands/pad/pad_bindings.hpp>
#include <gaitctl/commands/pad/pad_text.hpp>
#include <gaitd_params/binding_edit.hpp>
#include <testing/eventually.hpp>
#include <testing/program_process.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "gaitd_runs.hpp"
#include "tool_run_fixture.hpp"

// Named apart: another file of the same compiled unit draws its helpers from elsewhere.
namespace {
namespace pad_cases {

namespace fs = std::filesystem;
using testing::FakeDaemon;
using tool_run::answers;
using tool_run::gaitctl;
using tool_run::params_sent;

const std::string kHint =
    "looking for a gamepad in pairing mode — on an Xbox pad, press the small Sync button on the "
    "top edge (not the Xbox button, which switches it off); on a Pro Controller, hold its Sync "
    "button until the player lights sweep\n";
const std::string kPaused = "paused linkd while the pad bonds; it comes back on its own\n";
// What follows "error: " when tunerd reports `not_found`; other failures have texts of their own.
const std::string kNotFound =
    "no gamepad in pairing mode. On an Xbox pad: switch it on with a short press of the Xbox "
    "button, then press the small Sync button on the top edge next to the USB-C port until the "
    "Xbox light flashes quickly — holding the Xbox button switches the controller off instead. "
    "Then try again";

// Opened and closed within the statement, so the text is in the file before the next writer comes.
// Append mode matters because the stubs and the tool's standard error write to the same file.
void append(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::app) << text;
}

// A board for `pad pair`: stub systemctl and bluetoothctl that log their
// arguments into one file (where the tool's standard error and the pairing
// request are logged too, so the order shows), and the marker when asked.
struct Board {
  // Members are built in this order and `log` is made from `folder`, so the folder has to come
  // first.
  testing::TempFolder folder{"pad-board"};
  fs::path log = folder / "log";
  FakeDaemon tunerd;

  // The numbers are the exit statuses of the stubs, in the order is-active, stop, start and
  // bluetoothctl. `Board(true, 0, 1)` is a marked board where linkd is active but cannot be
  // stopped.
  explicit Board(bool marker, int is_active_status = 0, int stop_status = 0, int start_status = 0,
                 int bluetoothctl_status = 0) {
    // Logs the stub's own name and its arguments, for example "systemctl stop linkd.service". It
    // comes before the exit, so failing calls are recorded too.
    const std::string record = "echo \"$(basename \"$0\") $*\" >> " + log.string() + "\n";
    stub("systemctl", record + "case \"$1\" in is-active) exit " +
                          std::to_string(is_active_status) + ";; stop) exit " +
                          std::to_string(stop_status) + ";; start) exit " +
                          std::to_string(start_status) + ";; esac\nexit 0");
    // One status serves every call, so a failing adapter already fails at "power off".
    stub("bluetoothctl", record + "exit " + std::to_string(bluetoothctl_status));
    // The file is empty: its presence alone marks the board.
    if (marker) folder.write("state/weird-ble", "");
    // Creates the log, so that reading it works even if nothing is ever written.
    append(log, "");
  }
  void stub(const std::string& name, const std::string& script) {
    const auto path = folder.write("bin/" + name, "#!/bin/sh\n" + script + "\n");
    ::chmod(path.c_str(), 0755);
  }
  // The pairing request is logged where it arrives, then answered with `result`.
  void answer_pairing(std::string result) {
    // The handler keeps a pointer to this board, so the board must stay where it is while tunerd
    // can answer. `result` must be valid JSON, because its parsed value is used without a check.
    tunerd.on("pad.pair", [this, result](const rpc::Request& request) {
      // Written before the answer leaves, so the request stands in the log ahead of anything the
      // tool does with the reply.
      append(log, "pad.pair " + json::to_string(*request.params) + "\n");
      return FakeDaemon::Answer{FakeDaemon::result_line(request, *json::parse(result))};
    });
  }
  std::string env() const {
    // The stub folder comes first and hides the real tools. `$PATH` stays as text for the shell to
    // expand, which keeps `basename` within the stubs' reach.
    return "PATH=" + (folder / "bin").string() +
           ":$PATH ZORL_STATE_DIR=" + (folder / "state").string();
  }
  tool_run::Run pair(const std::string& words) {
    return gaitctl(words + " --config-socket " + tunerd.path().string(),
                   {.before = env(), .err_log = log.string()});
  }
  std::string logged() const { return testing::file_text(log); }
};

// The full sequence on a marked board: check, stop, adapter off and on, request, error, start.
// linkd comes back even though the pairing failed, and only after the error has been printed. The
// failure gives status 5 and leaves standard output empty.
TEST(PadPair, OnAMarkedBoardLinkdIsPausedAroundThePairingAndBackAfterItsFailureIsShown) {
  Board board(true);
  board.answer_pairing(R"({"outcome":"failed","reason":"not_found"})");
  const auto run = board.pair("pad pair");
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(board.logged(), kHint +
                                "systemctl is-active --quiet linkd.service\n"
                                "systemctl stop linkd.service\n" +
                                kPaused +
                                "bluetoothctl power off\n"
                                "bluetoothctl power on\n"
                                "pad.pair {}\n"
                                "error: " +
                                kNotFound +
                                "\n"
                                "systemctl start linkd.service\n");
}

// The stubs are on PATH here too, so a call to either would show up in the log. The address and
// the timeout of 9 travel in the request, where a bare `pad pair` sends empty parameters.
TEST(PadPair, WithoutTheMarkerNoSystemToolRuns) {
  Board board(false);
  // The pad may arrive as a list or, as in the next test, as an object. The order in the list is
  // mac, name, paired, trusted, connected.
  board.answer_pairing(R"({"outcome":"paired","pad":["aa:bb","Nova",true,true,true]})");
  const auto run = board.pair("pad pair aa:bb --timeout 9");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "paired  Nova aa:bb\njoyd is driving from it now.\n");
  EXPECT_EQ(board.logged(), kHint + R"(pad.pair {"mac":"aa:bb","timeout_seconds":9})"
                                    "\n");
}

// Status 3 from is-active means there is nothing to pause: no stop, no notice and no start
// afterwards, so a service that was off stays off. With `connected` false the closing line
// promises a later connection instead of naming joyd as driving.
TEST(PadPair, AnInactiveLinkdIsLeftAloneButTheAdapterIsStillCycled) {
  Board board(true, 3);
  board.answer_pairing(
      R"({"outcome":"paired","pad":{"mac":"aa:bb","name":"Nova","paired":true,"trusted":true,"connected":false}})");
  const auto run = board.pair("pad pair");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "paired  Nova aa:bb\nbonded; it will connect on its own in a moment.\n");
  EXPECT_EQ(board.logged(), kHint +
                                "systemctl is-active --quiet linkd.service\n"
                                "bluetoothctl power off\n"
                                "bluetoothctl power on\n"
                                "pad.pair {}\n");
}

// The failed stop does not end the run; the adapter is cycled and the request still sent. linkd
// was never paused, so no start follows. The `other` reason has no advice of its own, and its
// detail is printed on the line below.
TEST(PadPair, AFailedStopIsAWarningAndNothingIsStartedAfterwards) {
  Board board(true, 0, 1);
  board.answer_pairing(R"({"outcome":"failed","reason":"other","detail":"hci0 busy"})");
  const auto run = board.pair("pad pair");
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(board.logged(),
            kHint +
                "systemctl is-active --quiet linkd.service\n"
                "systemctl stop linkd.service\n"
                "warning: could not stop linkd, so this pairing may fail on this board. Try:\n"
                " sudo systemctl stop linkd\n"
                "bluetoothctl power off\n"
                "bluetoothctl power on\n"
                "pad.pair {}\n"
                "error: pairing failed\nhci0 busy\n");
}

// "power on" is missing from the log because "power off" already failed. Neither warning changes
// the result: the pad was paired, so the status stays 0.
TEST(PadPair, AnAdapterThatWillNotCycleAndALinkdThatWillNotStartAreWarnings) {
  Board board(true, 0, 0, 1, 1);
  board.answer_pairing(R"({"outcome":"paired","pad":["aa:bb","Nova",true,true,true]})");
  const auto run = board.pair("pad pair");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "paired  Nova aa:bb\njoyd is driving from it now.\n");
  EXPECT_EQ(board.logged(),
            kHint +
                "systemctl is-active --quiet linkd.service\n"
                "systemctl stop linkd.service\n" +
                kPaused +
                "bluetoothctl power off\n"
                "warning: could not power-cycle the Bluetooth adapter, so this pairing may fail. "
                "A reboot has the same effect.\n"
                "pad.pair {}\n"
                "systemctl start linkd.service\n"
                "warning: could not start linkd again, so the phone path is down until:\n"
                "    sudo systemctl start linkd\n");
}

// With --json a failed pairing is still an answer: it goes to standard output as received and the
// status is 0, where the plain form gives 5. The notice about pausing linkd remains, since it goes
// to standard error.
TEST(PadPair, JsonKeepsStdoutToTheAnswerAndDropsTheHint) {
  Board board(true);
  board.answer_pairing(R"({"outcome":"failed","reason":"timeout"})");
  const auto run = board.pair("pad pair --json");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, R"({"outcome":"failed","reason":"timeout"})"
                     "\n");
  EXPECT_EQ(board.logged(),
            "systemctl is-active --quiet linkd.service\n"
            "systemctl stop linkd.service\n" +
                kPaused +
                "bluetoothctl power off\n"
                "bluetoothctl power on\n"
                "pad.pair {}\n"
                "systemctl start linkd.service\n");
}

// Ctrl-C or a service stop while tunerd searches must not leave the phone
// link down: linkd is started, then the tool ends by the signal.
TEST(PadPair, ASignalDuringThePairingStartsLinkdAgainBeforeTheToolEnds) {
  // Each signal gets a new board, so the log starts empty and the second round cannot pass on the
  // first one's lines.
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    Board board(true);
    // Never replies and keeps the connection open, which holds the tool in the middle of the
    // pairing. This handler logs nothing, so the request is missing from the expected log.
    board.tunerd.on("pad.pair", [](const rpc::Request&) {
      return FakeDaemon::Answer{"", FakeDaemon::Answer::Then::stall};
    });
    // The tool is started directly and not through a shell, so the signal reaches it and not a
    // parent. PATH must therefore be put together here, with nothing left to expand.
    testing::ProgramProcess::Env env{
        {"PATH", (board.folder / "bin").string() + ":" + std::getenv("PATH")},
        {"ZORL_STATE_DIR", (board.folder / "state").string()}};
    testing::ProgramProcess tool(
        GAITCTL_EXE, {"pad", "pair", "--config-socket", board.tunerd.path().string()}, env);
    // Waits for the request because linkd is stopped before it is sent; a signal that came earlier
    // could find nothing to start again.
    ASSERT_TRUE(testing::eventually([&] { return !params_sent(board.tunerd, "pad.pair").empty(); }))
        << tool.output();
    tool.signal(number);
    // The helper reports an end by signal as 128 plus its number: 130 for SIGINT, 143 for SIGTERM.
    EXPECT_EQ(tool.wait_exit(), 128 + number);
    // Hint, pause notice and error do not appear, because standard error is not directed into the
    // log in this test.
    EXPECT_EQ(board.logged(),
              "systemctl is-active --quiet linkd.service\n"
              "systemctl stop linkd.service\n"
              "bluetoothctl power off\n"
              "bluetoothctl power on\n"
              "systemctl start linkd.service\n");
  }
}

// Checks the text function directly for the combinations of pads, then the command for what
// depends on a daemon's answer.
TEST(PadStatus, PadsAndTheDriverAreToldApart) {
  using rpc::UnitState;
  EXPECT_EQ(gaitctl::commands::pad_status_text({{}, UnitState::inactive}),
            "pad     none paired — run:  sudo gaitctl pad pair\n"
            "joyd    NOT running — start it:  sudo systemctl start joyd");
  // The four pads cover the combinations of trusted and connected, given as the last two values.
  // The missing trust is reported whether or not the pad is connected.
  const rpc::PadStatusResult pads{{{"m1", "A", true, true, true},
                                   {"m2", "B", true, false, true},
                                   {"m3", "C", true, true, false},
                                   {"m4", "D", true, false, false}},
                                  UnitState::active};
  EXPECT_EQ(gaitctl::commands::pad_status_text(pads),
            "pad     A m1  connected\n"
            "pad     B m2  connected, but NOT trusted — it will not reconnect after a reboot; "
            "re-run:  sudo gaitctl pad pair\n"
            "pad     C m3  paired, not connected — switch the pad on\n"
            "pad     D m4  paired but NOT trusted — re-run:  sudo gaitctl pad pair\n"
            "joyd    active — driving whatever pad connects");

  FakeDaemon tunerd;
  tunerd.on("pad.status", answers(R"({"pads":[],"driver":"absent"})"));
  // A word where a boolean belongs: the tool must refuse the answer with status 1 and not read it
  // as true or false.
  tunerd.on("pad.forget", answers(R"({"removed":"yes"})"));
  const std::string at = " --config-socket " + tunerd.path().string();
  auto run = gaitctl("pad status" + at);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "pad     none paired — run:  sudo gaitctl pad pair\n"
            "joyd    not installed — this release predates joyd.service\n");
  run = gaitctl("pad forget aa:bb" + at);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "error: cannot read the daemon's answer (invalid type: string \"yes\", expected a "
            "boolean). Are gaitctl and tunerd the same build?\n");
}

// Both answers count as success, since the pad is not paired afterwards either way; only the text
// differs. A new daemon per round keeps the recorded requests to exactly one.
TEST(PadForget, SaysWhetherThePadWasPaired) {
  for (const auto& [removed, out] :
       {std::pair{"true",
                  "forgot aa:bb\nThe pad still has its half of the bond. Press Sync before "
                  "pairing it again.\n"},
        std::pair{"false", "aa:bb was not paired\n"}}) {
    FakeDaemon tunerd;
    tunerd.on("pad.forget", answers(std::string(R"({"removed":)") + removed + "}"));
    const auto run = gaitctl("pad forget aa:bb --config-socket " + tunerd.path().string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(params_sent(tunerd, "pad.forget"), std::vector<std::string>{R"({"mac":"aa:bb"})"});
  }
}

// Results follow the order of the button list and not the order of the changes. Buttons outside
// the list passed in are ignored: with only "x" given, the changes to `a` and `rb` go unreported.
TEST(PadBindingHelpers, ChangedBindingsAndPairsFollowTheButtonsGiven) {
  using gaitctl::pad::kBindableButtons;
  const auto defaults = gaitd_params::PadParams::defaults();
  EXPECT_TRUE(gaitctl::pad::changed_bindings(kBindableButtons, defaults, defaults).empty());
  auto file = defaults;
  file.a = "";
  file.rb = "bow";
  EXPECT_EQ(gaitctl::pad::changed_bindings(kBindableButtons, file, defaults),
            (std::vector<std::string_view>{"a", "rb"}));
  const std::string_view only_x[] = {"x"};
  EXPECT_TRUE(gaitctl::pad::changed_bindings(only_x, file, defaults).empty());
  const auto pairs = gaitctl::pad::binding_pairs(kBindableButtons, file);
  ASSERT_EQ(pairs.size(), 5u);
  // An unbound button is an optional that holds an empty string, which is not the same as an
  // optional without a value.
  EXPECT_EQ(pairs[0], (std::pair<std::string_view, std::optional<std::string>>{"a", ""}));
  EXPECT_EQ(pairs[4],
            (std::pair<std::string_view, std::optional<std::string>>{"dpad_down", "sit_toggle"}));
}

// A parameter file of the test's own and a stand-in gaitd that knows `bow`.
struct Bindings {
  testing::TempFolder folder{"pad-bindings"};
  // Only a path: the file does not exist until a test or a command writes it.
  fs::path file = folder / "gaitd.toml";
  FakeDaemon gaitd;

  Bindings() { gaitd.on("robot.subscribe", answers(R"({"accepted":true,"skills":["bow"]})")); }
  tool_run::Run run(const std::string& words, const std::string& robot_socket = "") {
    return gaitctl(words + " --pad-config " + file.string() + " --robot-socket " +
                   (robot_socket.empty() ? gaitd.path().string() : robot_socket));
  }
  // A file that cannot be read fails the test but does not stop it; empty parameters are returned
  // so that the caller's comparison can still run.
  gaitd_params::PadParams read() const {
    auto params = gaitd_params::read_path(file);
    EXPECT_TRUE(params) << (params ? "" : params.error().text);
    return params.value_or(gaitd_params::PadParams{});
  }
};

// The button is checked first, then the skill, and nothing is written unless both are known.
TEST(PadBind, NamesAreCheckedBeforeTheFileIsTouched) {
  Bindings b;
  auto run = b.run("pad bind y bow");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "error: no bindable button called \"y\"; expected one of a, x, lb, rb, dpad_down\n");
  run = b.run("pad bind a nope");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "error: this robot has no skill called \"nope\" — it has bow\n");
  run = b.run("pad reset 'y\"'");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "error: no bindable button called \"y\\\"\"; expected one of a, x, lb, rb, "
            "dpad_down\n");
  // Three commands ran but only one asked: the first and the third failed on the button name
  // before a connection was needed.
  EXPECT_EQ(params_sent(b.gaitd, "robot.subscribe"), std::vector<std::string>{R"({"hz":1})"});
  EXPECT_FALSE(fs::exists(b.file));

  // An empty skill list is an answer, not a missing daemon, so the name is refused and the message
  // says "none".
  FakeDaemon no_skills;
  no_skills.on("robot.subscribe", answers(R"({"skills":[]})"));
  run = b.run("pad bind a bow", no_skills.path().string());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "error: this robot has no skill called \"bow\" — it has none\n");
}

// An empty skill unbinds the button. There is no name to check, so gaitd receives nothing at all.
TEST(PadBind, WritesTheButtonAndAnEmptySkillWithoutAskingGaitd) {
  Bindings b;
  auto run = b.run("pad bind a ''");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "a does nothing now\n  joyd picks this up within a second\n");
  EXPECT_TRUE(b.gaitd.lines().empty());
  EXPECT_EQ(b.read().a, "");

  run = b.run("pad bind x bow --json");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, R"({"button":"x","skill":"bow"})"
                     "\n");
  EXPECT_EQ(b.read().x, "bow");

  // Without gaitd the name is taken as given.
  testing::TempFolder elsewhere("no-gaitd");
  run = b.run("pad bind rb wave", (elsewhere / "gaitd.sock").string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "rb runs wave\n  joyd picks this up within a second\n");
  // The file gathers what the three commands did: `a` empty, `x` bow and `rb` wave, while `lb` and
  // `dpad_down` keep their defaults.
  EXPECT_EQ(b.read(), (gaitd_params::PadParams{"", "bow", "kick_left", "wave", "sit_toggle"}));
}

// A file without a [pad] table counts as all defaults, so a reset has nothing to write and must
// leave the rest of the file, comment included, as it was.
TEST(PadReset, PutsBackOnlyWhatDiffersAndLeavesAnUntouchedFileAlone) {
  Bindings b;
  const std::string original = "# this robot's own\n[audio]\nenabled = false\n";
  b.folder.write("gaitd.toml", original);
  auto run = b.run("pad reset");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "already the default\n");
  run = b.run("pad reset --json");
  EXPECT_EQ(run.out, R"({"reset":[]})"
                     "\n");
  EXPECT_EQ(testing::file_text(b.file), original);
  // Only the parameter file may be in the folder: no copy and no temporary file may stay behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(b.folder.path()), fs::directory_iterator()), 1);

  ASSERT_EQ(b.run("pad bind x bow").status, 0);
  ASSERT_EQ(b.run("pad bind lb bow").status, 0);
  // Naming a button limits the reset to it; `lb` keeps its binding, as the read below confirms.
  run = b.run("pad reset x");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "x runs roulade\n  joyd picks this up within a second\n");
  EXPECT_EQ(b.read().lb, "bow");
  ASSERT_EQ(b.run("pad bind dpad_down ''").status, 0);
  // `x` was put back already, so only the two buttons that still differ are listed.
  run = b.run("pad reset --json");
  EXPECT_EQ(run.out, R"({"reset":["lb","dpad_down"]})"
                     "\n");
  EXPECT_EQ(b.read(), gaitd_params::PadParams::defaults());
}

// The file names two of the five buttons; the others are listed with their defaults and checked
// like the rest. An unbound button has no name to check and gets no remark.
TEST(PadBindings, ListsTheFileCheckedAgainstGaitdWhenItAnswers) {
  Bindings b;
  b.folder.write("gaitd.toml", "[pad]\nx = \"bow\"\nrb = \"\"\n");
  auto run = b.run("pad bindings");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "a           ground_pick  — this robot has no such skill\n"
            "x           bow\n"
            "lb          kick_left  — this robot has no such skill\n"
            "rb            (nothing)\n"
            "dpad_down   sit_toggle  — this robot has no such skill\n"
            "\n`gaitctl pad bind <button> <skill>` changes one; joyd picks it up within a "
            "second.\n");

  testing::TempFolder elsewhere("no-gaitd");
  run = b.run("pad bindings", (elsewhere / "gaitd.sock").string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "a           ground_pick\n"
            "x           bow\n"
            "lb          kick_left\n"
            "rb            (nothing)\n"
            "dpad_down   sit_toggle\n"
            "\ngaitd is not answering, so the names above were not checked against it.\n");

  // The JSON form prints the bindings without checking them, so the number of lines gaitd has
  // received must not grow.
  const auto before = b.gaitd.lines().size();
  run = b.run("pad bindings --json");
  EXPECT_EQ(run.out,
            R"({"a":"ground_pick","dpad_down":"sit_toggle","lb":"kick_left","rb":"","x":"bow"})"
            "\n");
  EXPECT_EQ(b.gaitd.lines().size(), before);
}

// The skills the robot drives itself count as the robot's own, exactly when
// their slot has a model, as gaitd lists them as built in.
TEST(PadBindings, SkillsTheRobotDrivesItselfAreItsOwn) {
  Bindings b;
  FakeDaemon stock;
  // The two model fields stand for one skill each: `ground_pick` for the skill of the same name,
  // `sitstand` for sit_toggle. The refusal below lists them after the table's own skills.
  stock.on("robot.subscribe",
           answers(R"({"accepted":true,"ground_pick":"crouch.onnx","sitstand":"sitstand.onnx",)"
                   R"("skills":["roulade","kick_left","kick_right"]})"));
  auto run = b.run("pad bindings", stock.path().string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "a           ground_pick\n"
            "x           roulade\n"
            "lb          kick_left\n"
            "rb          kick_right\n"
            "dpad_down   sit_toggle\n"
            "\n`gaitctl pad bind <button> <skill>` changes one; joyd picks it up within a "
            "second.\n");
  for (std::string skill : {"ground_pick", "sit_toggle"}) {
    run = b.run("pad bind rb " + skill, stock.path().string());
    EXPECT_EQ(run.status, 0) << skill << run.err;
    EXPECT_EQ(b.read().rb, skill);
  }
  run = b.run("pad bind rb nope", stock.path().string());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "error: this robot has no skill called \"nope\" — it has roulade, kick_left, "
            "kick_right, ground_pick, sit_toggle\n");

  // A skill of that name in the table is listed once.
  FakeDaemon own_entry;
  // Here sit_toggle comes from both the table and the slot, and no ground_pick model is given, so
  // the list has a single name.
  own_entry.on("robot.subscribe",
               answers(R"({"accepted":true,"sitstand":"sitstand.onnx","skills":["sit_toggle"]})"));
  run = b.run("pad bind rb nope", own_entry.path().string());
  EXPECT_EQ(run.err, "error: this robot has no skill called \"nope\" — it has sit_toggle\n");
  // Without the slot's model the robot cannot run it (the stand-in knows only bow).
  run = b.run("pad bind rb ground_pick");
  EXPECT_EQ(run.status, 2);
}

// Reading and writing fail with different statuses: 1 for a file whose contents do not fit, 6 for
// a place that cannot be written.
TEST(PadBindings, FilesThatCannotBeReadOrWrittenAreRefused) {
  Bindings b;
  b.folder.write("gaitd.toml", "[pad]\na = 3\n");
  auto run = b.run("pad bindings");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("error: " + b.file.string() + ": ", 0), 0u) << run.err;
  // A bind has to read the file first, so one that cannot be parsed stops it, even though the
  // skill itself is known.
  run = b.run("pad bind a bow");
  EXPECT_EQ(run.status, 1);

  // Nobody, root included, creates files in /sys.
  run = gaitctl("pad bind a '' --pad-config /sys/gaitd.toml");
  // The skill in this command is empty, so no gaitd is needed and the failure can only come from
  // the file.
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.err,
            "error: cannot write /sys/gaitd.toml: Permission denied (os error 13)\ntry sudo — a "
            "policy change has to be recorded, not just made\n");
}

#ifdef GAITD_EXE
TEST(PadBindings, TheRealDaemonsSkillsAreTheOnesChecked) {
  Bindings b;
  gaitd_runs::RealGaitd gaitd;
  ASSERT_TRUE(gaitd.started()) << gaitd.output();
  const std::filesystem::path socket = gaitd.socket();
  auto run = b.run("pad bind x nope", socket.string());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "error: this robot has no skill called \"nope\" — it has roulade, kick_left, "
            "kick_right, ground_pick, sit_toggle\n");
  // The accepted case shows that the check against the daemon lets its own skills through to the
  // file.
  run = b.run("pad bind x kick_left", socket.string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(b.read().x, "kick_left");
}
#endif

}  // namespace pad_cases
}  // namespace
