// The chorale and the theremin: their status lines, then the program against
// the gaitd stand-in streaming states (Ctrl-C delivered to it for real), and
// the real daemon's refusals.
#include <gaitctl/commands/robot/music_lines.hpp>

#include "gaitd_runs.hpp"

#include <rpc/robot_state.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <limits>
#include <memory>
#include <string>

namespace {

using gaitctl::commands::ChoraleView;
using gaitctl::commands::mouth_bar;
using gaitctl::commands::ShownState;
using gaitctl::commands::theremin_view;
using gaitd_runs::gaitctl;
using gaitd_runs::json_of;
using gaitd_runs::LiveRun;
using gaitd_runs::on_socket;
using gaitd_runs::ProgramRun;
using gaitd_runs::requests;
using testing::FakeDaemon;
using Then = FakeDaemon::Answer::Then;

// An empty part means not singing, and empty beats mean that no beat is known. Filling chorale at
// all is what keeps the view going: a RobotState without it reads as the end of the singing.
rpc::RobotState chorale_state(std::optional<std::string> part, std::optional<double> beats,
                              std::uint32_t voices, bool joining = false) {
  rpc::RobotState state;
  state.chorale = rpc::ChoraleState{.listening = true,
                                    .part = std::move(part),
                                    .joining = joining,
                                    .beats = beats,
                                    .voices = voices};
  return state;
}

// The hand and the note can be empty separately, because the line needs both before it shows a
// note. A RobotState without a theremin reads as the instrument having been put down.
rpc::RobotState theremin_state(std::optional<double> hand, std::optional<double> note, double mouth,
                               bool held = false,
                               std::optional<std::string> sensor = std::nullopt) {
  rpc::RobotState state;
  state.theremin = rpc::ThereminState{.hand_range_m = hand,
                                      .note_hz = note,
                                      .mouth = mouth,
                                      .zones = 0,
                                      .held = held,
                                      .sensor = std::move(sensor)};
  return state;
}

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

// One view is fed all the steps because it remembers the last part it announced. The expected
// texts depend on that memory, so steps cannot be reordered or dropped on their own.
TEST(ChoraleLine, AnnouncesAPartOnlyWhenItChangesAndFollowsTheBeat) {
  ChoraleView view;
  struct Step {
    rpc::RobotState state;
    std::string printed;
  };
  // The bar is the whole part of beats / 4, plus one: 13.75 gives bar 4, while the beat itself
  // stays a running total and prints as 13.8. Announcements end in a newline and stay on screen;
  // status lines end without one and are overwritten through the next "\r", their trailing spaces
  // covering a longer predecessor. Losing the part prints "waiting for company" once, and the
  // following step without a part prints just the listening line.
  const Step steps[] = {
      {chorale_state(std::nullopt, std::nullopt, 2), "\r  listening — 2 zorls in range      "},
      {chorale_state("bass", 4.0, 3),
       "\r  singing bass     with 3 voices          \n"
       "\r  bass     bar    2  beat   4.0  3 voices    "},
      {chorale_state("bass", 13.75, 3), "\r  bass     bar    4  beat  13.8  3 voices    "},
      {chorale_state("soprano", std::nullopt, 4, true),
       "\r  singing soprano  with 4 voices          \n"
       "\r  joining — locking onto the beat (4 voices)   "},
      {chorale_state(std::nullopt, std::nullopt, 1),
       "\r  waiting for company" + spaces(28) + "\n\r  listening — 1 zorls in range      "},
      {chorale_state(std::nullopt, 2.0, 1), "\r  listening — 1 zorls in range      "},
      {chorale_state("ténor_long_name", 0.0, 2),
       "\r  singing ténor_long_name with 2 voices          \n"
       "\r  ténor_long_name bar    1  beat   0.0  2 voices    "},
  };
  for (const Step& step : steps)
    EXPECT_EQ(view.show(step.state), (ShownState{step.printed, false}));

  // The true marks the end, which tells the caller to leave the stream. This text closes its line,
  // as no status line will follow it.
  EXPECT_EQ(view.show(rpc::RobotState{}),
            (ShownState{"\rthe robot stopped singing" + spaces(36) + "\n", true}));
}

// "бас" is three characters but six bytes. Padding to eight columns adds five spaces; padding by
// bytes would add two and shift the rest of the line.
TEST(ChoraleLine, PartNamesArePaddedByCharacters) {
  ChoraleView view;
  EXPECT_EQ(view.show(chorale_state("бас", 0.0, 2)).text,
            "\r  singing бас      with 2 voices          \n"
            "\r  бас      bar    1  beat   0.0  2 voices    ");
}

TEST(ThereminLine, ShowsTheNoteTheMouthAndTheSensor) {
  struct Case {
    rpc::RobotState state;
    std::string printed;
  };
  // The percentage is printed as it comes, 130% or -20%, while the bar beside it is clamped to ten
  // cells. The "~" shows a held note. The sensor text is padded to 34 characters, so its 20
  // characters in the first case are followed by 14 spaces. The last two cases lack the note or
  // the hand, and either is enough for "no hand".
  const Case cases[] = {
      {theremin_state(0.254, 440.0, 1.3, true, "8×8 · nearest 254 mm"),
       "\r  0.25 m ~  440.0 Hz  130% ██████████  8×8 · nearest 254 mm" + spaces(14)},
      {theremin_state(0.1, 1234.56, -0.2),
       "\r  0.10 m   1234.6 Hz  -20%" + spaces(11) + "  " + spaces(34)},
      {theremin_state(0.3, 220.0, 0.25),
       "\r  0.30 m    220.0 Hz   25% ███" + spaces(7) + "  " + spaces(34)},
      {theremin_state(0.4, std::nullopt, 0.5, false, "no hand"),
       "\r  — no hand —" + spaces(21) + "no hand" + spaces(27)},
      {theremin_state(std::nullopt, 300.0, 0.5), "\r  — no hand —" + spaces(21) + spaces(34)},
  };
  // theremin_view keeps nothing between calls, unlike ChoraleView, so these cases are independent
  // of their order.
  for (const Case& c : cases) EXPECT_EQ(theremin_view(c.state), (ShownState{c.printed, false}));

  EXPECT_EQ(theremin_view(rpc::RobotState{}),
            (ShownState{"\rthe robot put the theremin down" + spaces(37) + "\n", true}));
}

TEST(MouthBar, ClampsAndRoundsHalvesAwayFromZero) {
  // The level is scaled to ten blocks and rounded, so 0.25 becomes 2.5 and then 3, where rounding
  // halves to even would give 2. NaN counts as empty and infinity as full; both need handling
  // before a conversion to an integer, which C++ leaves undefined for them.
  const std::pair<double, std::size_t> cases[] = {{-0.2, 0},
                                                  {0.0, 0},
                                                  {0.04, 0},
                                                  {0.25, 3},
                                                  {0.5, 5},
                                                  {0.94, 9},
                                                  {1.3, 10},
                                                  {std::numeric_limits<double>::quiet_NaN(), 0},
                                                  {std::numeric_limits<double>::infinity(), 10}};
  for (auto [level, blocks] : cases) {
    // The block character takes three bytes in UTF-8, so it is appended as a string; the fill
    // constructor of std::string repeats a single char.
    std::string expected;
    for (std::size_t i = 0; i < blocks; ++i) expected += "█";
    EXPECT_EQ(mouth_bar(level), expected) << level;
  }
}

// --- the program against the stand-in ---------------------------------

std::string state_line(const rpc::RobotState& state) {
  return rpc::robot_state_line(state);
}

std::string request_text(const rpc::Request& request) {
  return request.write();
}

// The daemon answers the activity's switch with `answer` every time, and the
// subscription with its reply followed by `stream`, then `then`.
void script(FakeDaemon& daemon, const std::string& method, const std::string& answer,
            std::string stream, Then then) {
  daemon.on(method, FakeDaemon::result(json_of(answer)));
  // The reply and the states go out as one answer, so the client may receive them in a single read
  // and must not drop what comes after the reply's line. The stream is moved into the handler,
  // which outlives this call.
  daemon.on("robot.subscribe", [stream = std::move(stream), then](const rpc::Request& request) {
    return FakeDaemon::Answer{
        FakeDaemon::result_line(request, json_of(R"({"accepted":true})")) + stream, then};
  });
}

// The greeting that opens each connection. Its id is 1 on both connections of a run, so the text
// appears twice in a full list of requests.
const std::string kHello =
    R"({"jsonrpc":"2.0","id":1,"method":"hello","params":{"api_version":40}})";

TEST(ChoraleCommand, OffStopsAndSaysSoOrFailsWithTheRefusal) {
  struct Case {
    std::string words;
    std::string method;
    std::string answer;
    int status;
    std::string out;
    std::string err;
  };
  // An empty object or array counts as accepted; refusal takes an explicit false, by name or by
  // position. Without a reason the error is a bare "refused". A --piece given with --off is
  // accepted but not sent, as the parameters checked below hold just the active flag.
  const Case cases[] = {
      {"chorale --off", "robot.chorale", "{}", 0, "chorale stopped\n", ""},
      {"chorale --off --piece 2", "robot.chorale", R"({"accepted":true})", 0, "chorale stopped\n",
       ""},
      {"chorale --off", "robot.chorale", R"({"accepted":false})", 5, "", "error: refused\n"},
      {"theremin --off", "robot.theremin", "[]", 0, "theremin put down\n", ""},
      {"theremin --off", "robot.theremin", R"([false,"this robot has no voice"])", 5, "",
       "error: this robot has no voice\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words + " " + c.answer);
    FakeDaemon daemon;
    daemon.on(c.method, FakeDaemon::result(json_of(c.answer)));
    ProgramRun run = gaitctl(on_socket(daemon, c.words));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    auto sent = requests(daemon);
    // The hello and the switch, and no second connection: --off opens no state stream. The count
    // is asserted so that the index below cannot run past the end.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, c.method);
    EXPECT_EQ(sent[1].params, json_of(R"({"active":false})"));
  }
}

TEST(ChoraleCommand, ARefusedStartFailsBeforeAnyStreamIsOpened) {
  struct Case {
    std::string words;
    std::string method;
    std::string params;
    std::string answer;
    std::string err;
  };
  // A refused start names the activity when the daemon gives no reason, unlike --off with its bare
  // "refused"; a reason that is given takes the place of that text. The piece is sent only when it
  // was asked for.
  const Case cases[] = {
      {"chorale --piece 3", "robot.chorale", R"({"active":true,"piece":3})",
       R"({"accepted":false})", "error: the robot refused the chorale\n"},
      {"chorale", "robot.chorale", R"({"active":true})",
       R"({"accepted":false,"reason":"piece 9 is not on this robot"})",
       "error: piece 9 is not on this robot\n"},
      {"theremin", "robot.theremin", R"({"active":true})", R"({"accepted":false})",
       "error: the robot refused the theremin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    FakeDaemon daemon;
    daemon.on(c.method, FakeDaemon::result(json_of(c.answer)));
    ProgramRun run = gaitctl(on_socket(daemon, c.words));
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    auto sent = requests(daemon);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].params, json_of(c.params));
  }
}

TEST(ChoraleCommand, FollowsTheStreamSkippingWhatIsNotAStateAndStopsWhenItEnds) {
  FakeDaemon daemon;
  // Four lines to be skipped surround the first good state: text that is not JSON, an empty line,
  // another method, and a robot.state whose "t" is not readable. None of them may print anything
  // or end the run.
  script(daemon, "robot.chorale", "{}",
         "not json at all\n"
         "\n"
         R"({"jsonrpc":"2.0","method":"chorale.beacon","params":{}})"
         "\n" +
             state_line(chorale_state(std::nullopt, std::nullopt, 2)) +
             R"({"jsonrpc":"2.0","method":"robot.state","params":{"t":"late"}})"
             "\n" +
             state_line(chorale_state("bass", 4.0, 3)),
         Then::close);
  ProgramRun run = gaitctl(on_socket(daemon, "chorale"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The lone "\n" closes the last status line, which has no newline of its own, before the
  // farewell is printed. A stream that simply ends counts as success.
  EXPECT_EQ(run.out,
            "listening for other zorls — Ctrl-C to stop\n"
            "\r  listening — 2 zorls in range      "
            "\r  singing bass     with 3 voices          \n"
            "\r  bass     bar    2  beat   4.0  3 voices    "
            "\n"
            "chorale stopped\n");

  // The ids tell the connections apart. The first carries hello, start and stop as 1, 2 and 3, so
  // the stop goes back over the connection that started the chorale. The second carries its own
  // hello and the subscription.
  std::vector<std::string> sent;
  for (const rpc::Request& request : requests(daemon)) sent.push_back(request_text(request));
  const std::vector<std::string> expected = {
      kHello,
      R"({"jsonrpc":"2.0","id":2,"method":"robot.chorale","params":{"active":true}})",
      kHello,
      R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{"hz":10}})",
      R"({"jsonrpc":"2.0","id":3,"method":"robot.chorale","params":{"active":false}})",
  };
  EXPECT_EQ(sent, expected);
}

TEST(ChoraleCommand, TheRobotEndingItselfIsNotAskedToStop) {
  FakeDaemon daemon;
  // The first state has no part, yet it prints "joining" and not "listening", so the joining flag
  // is looked at before the part. The second has no chorale and ends the run.
  script(daemon, "robot.chorale", "{}",
         state_line(chorale_state(std::nullopt, std::nullopt, 2, true)) +
             state_line(rpc::RobotState{}),
         Then::stall);
  ProgramRun run = gaitctl(on_socket(daemon, "chorale"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "listening for other zorls — Ctrl-C to stop\n"
            "\r  joining — locking onto the beat (2 voices)   "
            "\rthe robot stopped singing" +
                spaces(36) + "\n");
  // A hello and one request on each of the two connections. A fifth request would be a stop for
  // something the robot has already ended.
  auto sent = requests(daemon);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent.back().method, "robot.subscribe");
}

TEST(ChoraleCommand, CtrlCStopsTheChoraleAndSucceedsEvenWhenTheStopIsRefused) {
  for (const bool stop_accepted : {true, false}) {
    SCOPED_TRACE(stop_accepted);
    FakeDaemon daemon;
    const std::string singing = state_line(chorale_state("alto", 8.0, 2));
    script(daemon, "robot.chorale", "{}", singing, Then::repeat);
    if (!stop_accepted) {
      // Replaces the answer set by script(). The start must still be accepted or the program would
      // fail before it follows the stream, so the handler refuses only when active is not true.
      daemon.on("robot.chorale", [](const rpc::Request& request) {
        const bool start =
            request.params && *request.params->as_object().find("active") == json::Value(true);
        return FakeDaemon::Answer{FakeDaemon::result_line(
            request, json_of(start ? R"({"accepted":true})" : R"({"accepted":false})"))};
      });
    }
    LiveRun live(on_socket(daemon, "chorale"));
    const std::string status = "\r  alto     bar    3  beat   8.0  2 voices    ";
    // Seeing a status line proves that the start was accepted and the stream is being read, so the
    // signal arrives while the program follows states and not during its start-up.
    ASSERT_TRUE(live.process().wait_for(status)) << live.out() << live.err();
    live.process().signal(SIGINT);
    EXPECT_EQ(live.process().wait_exit(), 0) << live.out() << live.err();
    // Only the end is compared, since the number of status lines printed before the signal varies.
    // When the stop is refused the line is still closed, but "chorale stopped" is not claimed.
    const std::string tail = stop_accepted ? status + "\nchorale stopped\n" : status + "\n";
    const std::string out = live.out();
    // Without this a shorter output would make the subtraction below wrap round, and substr would
    // throw instead of the test failing with a clear message.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(live.err(), "");
    auto sent = requests(daemon);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(request_text(sent.back()),
              R"({"jsonrpc":"2.0","id":3,"method":"robot.chorale","params":{"active":false}})");
  }
}

TEST(ThereminCommand, PlaysAtFifteenHertzUntilTheRobotPutsItDown) {
  FakeDaemon daemon;
  // Covers a note, a hand out of reach and the end in one stream. The last state carries no
  // theremin, so the run ends without a stop request, as the count of four below confirms.
  script(daemon, "robot.theremin", "{}",
         state_line(theremin_state(0.2, 523.26, 0.5)) +
             state_line(theremin_state(std::nullopt, std::nullopt, 0.0, false, "far")) +
             state_line(rpc::RobotState{}),
         Then::stall);
  ProgramRun run = gaitctl(on_socket(daemon, "theremin"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "playing — a hand in front of the beak, closer is higher · Ctrl-C to stop\n"
            "\r  0.20 m    523.3 Hz   50% █████       " +
                spaces(34) + "\r  — no hand —" + spaces(21) + "far" + spaces(31) +
                "\rthe robot put the theremin down" + spaces(37) + "\n");
  auto sent = requests(daemon);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].params, json_of(R"({"active":true})"));
  // The theremin asks for 15 states a second where the chorale asks for 10.
  EXPECT_EQ(request_text(sent[3]),
            R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{"hz":15}})");
}

TEST(ThereminCommand, ABrokenStreamPutsTheInstrumentAwayAndIsStatusThree) {
  FakeDaemon daemon;
  // The byte 0xff cannot occur in UTF-8, so this line breaks the stream, whereas a line that is
  // valid text but not JSON is skipped. The space after \xfe also ends the escape; a "b" there
  // would be read as another hex digit.
  script(daemon, "robot.theremin", "{}",
         state_line(theremin_state(0.2, 440.0, 0.1)) + "\xff\xfe broken\n", Then::stall);
  ProgramRun run = gaitctl(on_socket(daemon, "theremin"));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "error: the state stream stopped: stream did not contain valid UTF-8\n");
  auto sent = requests(daemon);
  // The fifth request is the stop: the program switches the theremin off even though it then exits
  // with an error.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent.back().method, "robot.theremin");
  EXPECT_EQ(sent.back().params, json_of(R"({"active":false})"));
}

TEST(ThereminCommand, ASecondConnectionThatFailsLeavesTheInstrumentOn) {
  FakeDaemon daemon;
  // The counter is held by a shared pointer, so copies of the handler count together. The first
  // hello finds 0 and is greeted; the next finds 1 and is turned away, which lets the start
  // through and fails the connection for the stream.
  auto greeted = std::make_shared<std::atomic<int>>(0);
  daemon.on("hello", [greeted](const rpc::Request& request) {
    if (greeted->fetch_add(1) == 0) return FakeDaemon::Answer{FakeDaemon::hello_line(request, 40)};
    return FakeDaemon::Answer{FakeDaemon::error_line(request, -32603, "too many clients")};
  });
  daemon.on("robot.theremin", FakeDaemon::result(json_of("{}")));
  ProgramRun run = gaitctl(on_socket(daemon, "theremin"));
  // Status 1 here, against 5 when the robot refuses an activity and 3 when a running stream
  // breaks.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: too many clients\n");
  auto sent = requests(daemon);
  // The requests are hello, start and the second hello. No subscription and no stop follow them.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].method, "robot.theremin");
}

#ifdef GAITD_EXE
// Built only when GAITD_EXE is defined, since it needs the real daemon.
TEST(MusicAgainstRealGaitd, WithoutOptingInOrASoundBankEverythingIsRefused) {
  gaitd_runs::RealGaitd gaitd;
  ASSERT_TRUE(gaitd.started()) << gaitd.output();
  const std::string socket = gaitd.socket();

  const std::string not_opted_in =
      "error: this robot has not opted in to singing with others (`[chorale] accept` in "
      "gaitd.toml)\n";
  const std::string no_voice = "error: this robot has no voice to play a theremin in\n";
  // --off gets the same refusal as a start, so the daemon checks whether the activity is possible
  // at all before it looks at the direction of the switch. The program passes the daemon's reason
  // on after "error: ".
  const std::pair<std::string, std::string> cases[] = {{"chorale", not_opted_in},
                                                       {"chorale --off", not_opted_in},
                                                       {"theremin", no_voice},
                                                       {"theremin --off", no_voice}};
  for (const auto& [words, err] : cases) {
    SCOPED_TRACE(words);
    ProgramRun run = gaitctl(words + " --robot-socket " + socket);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, err);
  }
}
#endif

}  // namespace
