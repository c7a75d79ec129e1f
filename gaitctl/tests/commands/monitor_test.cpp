// gaitctl monitor end to end: the line modes through a pipe, the full screen
// in a tmux pane, against the scriptable daemon and the real gaitd.
#include <gtest/gtest.h>
#include <gaitctl/screens/tof_projection.hpp>
#include <json/value.hpp>
#include <kinematics/head.hpp>
#include <rpc/robot_state.hpp>
#include <testing/eventually.hpp>
#include <testing/fake_daemon.hpp>
#include <testing/program_process.hpp>
#include <testing/temp_folder.hpp>
#include <testing/tmux_pane.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gaitd_runs.hpp"
#include "monitor_panes.hpp"
#include "walking_state.hpp"

namespace {

using testing::FakeDaemon;
using testing::ProgramProcess;
using testing::TempFolder;
using testing::TmuxPane;
using Then = FakeDaemon::Answer::Then;
using monitor_panes::pane_command;
using monitor_panes::screen_args;
using monitor_records::walking_state;

// Runs gaitctl as a child process against scripted sockets and judges it by exit status, printed
// text and the requests the sockets received. A test first registers the daemon's answers, then
// starts the tool, because its requests may arrive as soon as it runs. Screen tests then alternate
// between sending keys and waiting for text, since drawing happens in another process; a plain
// capture is taken only after a wait has shown that the view is up. The helpers in the middle turn
// a coloured capture into cells that can be compared, and build the pad, depth and camera data
// that the last screen tests feed in.
std::string without_newline(std::string line) {
  line.pop_back();
  return line;
}

// Answers robot.subscribe with its reply and `stream`, then does `then`.
void stream_states(FakeDaemon& daemon, std::string stream, Then then) {
  // The handler runs when the request arrives, after this function has returned, so it holds its
  // own copies of the stream and the follow-up.
  daemon.on("robot.subscribe", [stream, then](const rpc::Request& request) {
    // Reply and stream go out as one answer with the reply first, so the client sees its
    // subscription accepted before the first state line.
    return FakeDaemon::Answer{
        FakeDaemon::result_line(request, json::Object{{"accepted", true}, {"walk", "walk"}}) +
            stream,
        then};
  });
}

// Counts by plain text search, so it relies on requests being written without a space after the
// colon. The closing quote is part of the needle: "pad.input" does not match a longer method name
// that starts the same way.
std::size_t requests_for(const FakeDaemon& daemon, const std::string& method) {
  // Kept in a local so that both iterators come from the same list, even while the daemon goes on
  // receiving.
  const auto lines = daemon.lines();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.find("\"method\":\"" + method + "\"") != std::string::npos;
  }));
}

// The socket option belongs before the subcommand and the monitor's own options after it, so
// `more` is appended last.
std::vector<std::string> monitor_args(const FakeDaemon& gaitd, std::vector<std::string> more) {
  std::vector<std::string> args{"--robot-socket", gaitd.path().string(), "monitor"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Of the six lines sent, just two are states that can be read. The output is compared as a whole,
// so a trace of the other four would fail the test, and so would the blanks and carriage return
// after the first state, which must be trimmed. The closed connection then adds the error line and
// gives status 3.
TEST(MonitorLines, JsonPrintsEachStateLineAsReceivedUntilTheStreamCloses) {
  TempFolder dir("monitor");
  FakeDaemon gaitd;
  const std::string first = without_newline(rpc::robot_state_line(walking_state(1)));
  const std::string second = without_newline(rpc::robot_state_line(walking_state(2)));
  // Between the two good states stand a robot.state with too few fields, a notification of another
  // method, a response to an id nobody used and a line that is not JSON. The second state after
  // them shows that skipping does not end the stream.
  stream_states(gaitd,
                first + "  \t\r\n" +
                    R"({"jsonrpc":"2.0","method":"robot.state","params":{"t":1}})"
                    "\n" +
                    R"({"jsonrpc":"2.0","method":"pad.report","params":{}})"
                    "\n" +
                    R"({"jsonrpc":"2.0","id":7,"result":{}})"
                    "\n" +
                    "not json\n" + second + "\n",
                Then::close);
  ProgramProcess monitor(GAITCTL_EXE, monitor_args(gaitd, {"--json"}),
                         ProgramProcess::isolated_env(dir.path()));
  EXPECT_EQ(monitor.wait_exit(), 3);
  EXPECT_EQ(monitor.output(), first + "\n" + second + "\nerror: gaitd closed the connection\n");
  // No hello: the subscription is the first line, at the default 10 Hz.
  EXPECT_EQ(gaitd.lines(),
            std::vector<std::string>{
                R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{"hz":10}})"
                "\n"});
}

// Two states cover both sides of the optional parts: a fallen robot whose gain prints as "-" and
// whose limits appear in brackets, and an upright one with gain 12, three missed ticks and no
// brackets at all. Times are padded to eight columns with two decimals, so 12.5 prints as "
// 12.50".
TEST(MonitorLines, TextLinesFollowTheTemplate) {
  TempFolder dir("monitor");
  FakeDaemon gaitd;
  auto fallen = walking_state(12.34);
  fallen.safety.fallen = true;
  fallen.move.requested = {0.3, 0, 0};
  fallen.move.limited_by = {"deadman", "joint_range"};
  auto upright = walking_state(12.5);
  upright.safety.gain = 12;
  upright.loop.missed = 3;
  stream_states(gaitd, rpc::robot_state_line(fallen) + rpc::robot_state_line(upright), Then::close);
  // A rate of 0 leaves `hz` out of the request, so the parameters are empty, where the default run
  // above sends 10.
  ProgramProcess monitor(GAITCTL_EXE, monitor_args(gaitd, {"--hz", "0"}),
                         ProgramProcess::isolated_env(dir.path()));
  EXPECT_EQ(monitor.wait_exit(), 3);
  EXPECT_EQ(monitor.output(),
            "   12.34   walk   50.0Hz miss=0    FALLEN  g[+0.00 +0.00 -1.00] kp=-    "
            "req[+0.30 +0.00 +0.00] app[+0.00 +0.00 +0.00]  [deadman,joint_range]\n"
            "   12.50   walk   50.0Hz miss=3    ok      g[+0.00 +0.00 -1.00] kp=12   "
            "req[+0.00 +0.00 +0.00] app[+0.00 +0.00 +0.00]\n"
            "error: gaitd closed the connection\n");
  // Fatal on failure, because indexing an empty list on the next line would be undefined.
  ASSERT_FALSE(gaitd.lines().empty());
  EXPECT_EQ(gaitd.lines()[0], R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{}})"
                              "\n");
}

// Covers a stream that breaks while the connection is open and a socket that was never there; both
// give status 3, as a closed stream does.
TEST(MonitorLines, ReadFailuresAndAnUnreachableDaemonEndWithStatusThree) {
  TempFolder dir("monitor");
  FakeDaemon gaitd;
  // The bytes ff and fe cannot occur in UTF-8. The daemon stalls afterwards instead of closing, so
  // the tool can end only because of the bad line and not because of a lost connection.
  stream_states(gaitd, rpc::robot_state_line(walking_state(1)) + "\xff\xfe\n", Then::stall);
  ProgramProcess broken(GAITCTL_EXE, monitor_args(gaitd, {"--json"}),
                        ProgramProcess::isolated_env(dir.path()));
  EXPECT_EQ(broken.wait_exit(), 3);
  // The newline at the front of the expected text requires the error to start a line of its own,
  // after the state that was printed before it.
  EXPECT_NE(broken.output().find("\nerror: stream ended: stream did not contain valid UTF-8\n"),
            std::string::npos)
      << broken.output();

  ProgramProcess nobody(GAITCTL_EXE, {"--robot-socket", (dir / "none.sock").string(), "monitor"},
                        ProgramProcess::isolated_env(dir.path()));
  EXPECT_EQ(nobody.wait_exit(), 3);
  // `rfind` with position 0 tests for a prefix. What follows the path in the message is left open.
  EXPECT_EQ(
      nobody.output().rfind("error: cannot reach gaitd at " + (dir / "none.sock").string(), 0), 0u)
      << nobody.output();
}

// No socket exists at the gaitd path, so the view opens with the side blocks as its content. The
// three readers fail in three ways: the pad is refused, the depth stream is accepted and then
// closed, and the camera request gets the error for an unserved method, because no handler is
// registered for it.
TEST(MonitorScreen, WithoutGaitdTheSideBlocksReportTheirReaders) {
  TempFolder dir("monitor");
  FakeDaemon pad, tof, media;
  pad.on("pad.input", FakeDaemon::result(json::Object{{"accepted", false}}));
  tof.on("tof.stream", [](const rpc::Request& request) {
    return FakeDaemon::Answer{
        FakeDaemon::result_line(request, json::Object{{"accepted", true}, {"sensor", "vl53"}}),
        Then::close};
  });
  TmuxPane pane(dir.path(), pane_command(dir, screen_args(dir / "gaitd.sock", pad, tof, media)),
                120, 40);
  ASSERT_TRUE(pane.wait_for("no gaitd: cannot reach gaitd at " + (dir / "gaitd.sock").string()))
      << pane.capture();
  // Value 1 means the pane is on its alternate screen, which the view must leave again; the end of
  // this test asks for 0.
  EXPECT_EQ(pane.query("#{alternate_on}"), "1");
  ASSERT_TRUE(pane.wait_for("joyd refused the subscription")) << pane.capture();
  const std::string screen = pane.capture();
  EXPECT_NE(screen.find("┌ monitor "), std::string::npos) << screen;
  EXPECT_NE(screen.find("the pad, tof and camera blocks still work — p, t and c toggle them"),
            std::string::npos);
  EXPECT_NE(screen.find(" power   no health from gaitd — cannot reach gaitd at"), std::string::npos)
      << screen;
  // Refused, the tap is asked again after its wait; no reader says hello.
  EXPECT_TRUE(testing::eventually([&] { return requests_for(pad, "pad.input") >= 2; }));
  // Checked after the second pad.input request, so it covers the retry as well as the first
  // connection.
  EXPECT_EQ(requests_for(pad, "hello"), 0u);

  pane.send_keys({"t"});
  ASSERT_TRUE(pane.wait_for("rangerd closed the depth stream")) << pane.capture();
  // The first request was answered and closed, so a second one shows that the reader connects
  // again by itself.
  EXPECT_TRUE(testing::eventually([&] { return requests_for(tof, "tof.stream") >= 2; }));
  // Pictures are requested only while the camera panel is shown, so the count must still be zero
  // before "c" is pressed.
  EXPECT_EQ(requests_for(media, "media.frame"), 0u);  // the camera panel is hidden

  pane.send_keys({"c"});
  ASSERT_TRUE(pane.wait_for("no picture: -32601: media.frame is not served")) << pane.capture();
  pane.send_keys({"c"});

  pane.send_keys({"q"});
  ASSERT_TRUE(pane.wait_for("exit=0")) << pane.capture();
  // Asked only once "exit=0" is on the pane; asked earlier, the tool could still be holding the
  // alternate screen.
  EXPECT_EQ(pane.query("#{alternate_on}"), "0");
  EXPECT_TRUE(pane.wait_for("mode-restored")) << pane.capture();
}

// One state is sent and the connection then stays open. That single frame must fill the whole
// view, and the silence after it must turn the header to STALLED without ending the view.
TEST(MonitorScreen, StatesFillTheMainViewAndHealthIsPolled) {
  TempFolder dir("monitor");
  FakeDaemon gaitd, pad, tof, media;
  auto s = walking_state(12.34);
  s.move.limited_by = {"deadman"};
  s.odom.position = {0.5, 0.2, 0};
  stream_states(gaitd, rpc::robot_state_line(s), Then::stall);
  // Degraded without a reason makes the power row say "no reason given". The charge keeps its half
  // percent, while the voltage is padded from 7.4 to 7.40.
  gaitd.on("robot.health", FakeDaemon::result(json::Object{
                               {"healthy", false},
                               {"degraded", true},
                               {"battery", json::Object{{"volts", 7.4}, {"percent", 12.5}}}}));
  TmuxPane pane(dir.path(), pane_command(dir, screen_args(gaitd.path(), pad, tof, media)), 120, 40);
  ASSERT_TRUE(pane.wait_for(" policy walk · t 12.34 s · 50.0 Hz · missed 0 ")) << pane.capture();
  // Waited for separately from the header, because health is a request of its own and may be
  // answered later than the first state.
  ASSERT_TRUE(pane.wait_for("batt 7.40 V 12.5% · degraded: no reason given")) << pane.capture();
  std::string screen = pane.capture();
  EXPECT_NE(screen.find(" policy · walk · no standing policy · no skills "), std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" limits  deadman — no intent arrived recently, velocity zeroed"),
            std::string::npos);
  // The same reach appears again in radians after "u": 0.20 rad × 180 / π is about 11.5 degrees.
  EXPECT_NE(screen.find(" degrees · bar reaches ±11.5° "), std::string::npos);
  EXPECT_NE(screen.find("┌ robot "), std::string::npos);
  EXPECT_NE(screen.find("┌ path "), std::string::npos);
  // With a single frame the lowest and highest rates are the same, hence 50–50.
  EXPECT_NE(screen.find(" loop rate · 50–50 Hz over 1 frames · full height 50 Hz · newest right "),
            std::string::npos);
  // The stream stops: the header says so.
  ASSERT_TRUE(pane.wait_for("· STALLED ")) << pane.capture();
  // Health asks with id 2 and says no hello.
  const auto lines = gaitd.lines();
  // The whole line must match, newline included. The id is 2 because the subscription has already
  // used 1.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::string(R"({"jsonrpc":"2.0","id":2,"method":"robot.health","params":{}})"
                                  "\n")),
            lines.end());
  EXPECT_EQ(requests_for(gaitd, "hello"), 0u);

  pane.send_keys({"u"});
  ASSERT_TRUE(pane.wait_for(" radians · bar reaches ±0.20 rad ")) << pane.capture();
  pane.resize(100, 24);
  // At 24 rows the table has room for 8 of its 15 joints, so its title shrinks and gains the
  // scroll range.
  ASSERT_TRUE(pane.wait_for(" radians · bar ±0.20 rad · 1–8 of 15 · ↑↓ scrolls "))
      << pane.capture();
  // Captured again after the new title has appeared; the earlier copy still shows the wide layout
  // with its robot block.
  screen = pane.capture();
  EXPECT_EQ(screen.find("┌ robot "), std::string::npos) << screen;
  pane.send_keys({"Escape"});
  ASSERT_TRUE(pane.wait_for("exit=0")) << pane.capture();
}

// Unlike a stall, a closed stream ends the view. The error must be readable on the normal screen,
// so it has to be printed after the alternate screen is left, where the drawing can no longer hide
// it.
TEST(MonitorScreen, TheStreamsEndEndsTheViewWithStatusThree) {
  TempFolder dir("monitor");
  FakeDaemon gaitd, pad, tof, media;
  stream_states(gaitd, rpc::robot_state_line(walking_state(1)), Then::close);
  TmuxPane pane(dir.path(), pane_command(dir, screen_args(gaitd.path(), pad, tof, media)), 120, 40);
  ASSERT_TRUE(pane.wait_for("exit=3")) << pane.capture();
  EXPECT_NE(pane.capture().find("error: gaitd closed the connection"), std::string::npos)
      << pane.capture();
  EXPECT_EQ(pane.query("#{alternate_on}"), "0");
  EXPECT_TRUE(pane.wait_for("mode-restored")) << pane.capture();
}

// An error answer to robot.health does not end the view: its message, without the code, goes into
// the power row and the request is repeated.
TEST(MonitorScreen, AFailedHealthAnswerIsShownAndAskedAgain) {
  TempFolder dir("monitor");
  FakeDaemon gaitd, pad, tof, media;
  stream_states(gaitd, rpc::robot_state_line(walking_state(1)), Then::stall);
  gaitd.on("robot.health", FakeDaemon::error(-32000, "health is off"));
  auto args = screen_args(gaitd.path(), pad, tof, media);
  args.insert(args.end(), {"--hz", "1000"});
  TmuxPane pane(dir.path(), pane_command(dir, args), 120, 40);
  ASSERT_TRUE(pane.wait_for(" power   no health from gaitd — health is off")) << pane.capture();
  EXPECT_TRUE(testing::eventually([&] { return requests_for(gaitd, "robot.health") >= 2; }));
  // Typed as a key in the pane, Ctrl-C leaves the view with status 0, just like "q" and Escape.
  pane.send_keys({"C-c"});
  ASSERT_TRUE(pane.wait_for("exit=0")) << pane.capture();
  EXPECT_TRUE(pane.wait_for("mode-restored")) << pane.capture();
}

// The cells of one captured line (`capture(true)`: SGR sequences before the
// text), each with the colours in force: "" for the default, else the codes.
struct PaneCell {
  // `text` is one character and may be several bytes long. The colours are the raw code fields, so
  // two cells are equal only if they were coloured by the same kind of code.
  std::string text, foreground, background;
  // Lets a test compare whole blocks of cells, as the pose test does before and after a key.
  bool operator==(const PaneCell&) const = default;
};
// Walks the line once, carrying the current colours along and stamping them on the characters that
// follow. For example ESC[38;5;196m followed by "0" gives one cell with text "0", foreground
// "5;196;" and an empty background. The cells own their strings, so the line may go away
// afterwards.
std::vector<PaneCell> pane_cells(std::string_view line) {
  std::vector<PaneCell> cells;
  std::string foreground, background;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      const auto end = line.find('m', i);
      // A sequence without its final "m" cannot be read, so parsing stops and the cells found so
      // far are returned.
      if (end == std::string_view::npos) break;
      std::vector<std::string> codes;
      std::string_view params = line.substr(i + 2, end - i - 2);
      // An empty list, ESC[m, is a full reset, the same as code 0.
      if (params.empty()) codes.emplace_back("0");
      while (!params.empty()) {
        const auto cut = params.find(';');
        codes.emplace_back(params.substr(0, cut));
        // The test for npos is needed to end the loop: npos + 1 wraps to 0, and the same rest
        // would be cut again and again.
        params = cut == std::string_view::npos ? std::string_view{} : params.substr(cut + 1);
      }
      for (std::size_t k = 0; k < codes.size(); ++k) {
        const int c = std::atoi(codes[k].c_str());
        if (c == 38 || c == 48) {
          // Counts the fields that belong to an extended colour: "2" and three components make
          // four, "5" and a palette index make two.
          const std::size_t n = k + 1 < codes.size() && codes[k + 1] == "2" ? 4 : 2;
          std::string colour;
          // The second bound guards against a sequence that ends before its colour is complete.
          for (std::size_t j = k + 1; j <= k + n && j < codes.size(); ++j) colour += codes[j] + ";";
          (c == 38 ? foreground : background) = colour;
          // Steps over the colour's own fields. Otherwise 38;5;33 would store "5;33;" and then
          // read 33 as a plain foreground code that replaces it.
          k += n;
        } else if (c == 0) {
          foreground.clear();
          background.clear();
        } else if (c == 39) {
          foreground.clear();
        } else if (c == 49) {
          background.clear();
        } else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97)) {
          foreground = codes[k];
        } else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107)) {
          background = codes[k];
        }
      }
      i = end + 1;
      continue;
    }
    // Bytes of the form 10xxxxxx continue a UTF-8 character. "▀" is three bytes, so n becomes 3
    // and the cell index stays in step with the column.
    std::size_t n = 1;
    while (i + n < line.size() && (static_cast<unsigned char>(line[i + n]) & 0xC0) == 0x80) ++n;
    cells.push_back({std::string(line.substr(i, n)), foreground, background});
    i += n;
  }
  return cells;
}

// Blank lines in the middle are kept, so an index is also a row of the pane, while a final newline
// adds nothing: "a\n\nb\n" gives "a", "" and "b". The lines are copies, so the argument may be a
// temporary.
std::vector<std::string> pane_lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::string_view rest = screen;
  while (!rest.empty()) {
    const auto cut = rest.find('\n');
    lines.emplace_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return lines;
}

// The robot block's inner cells: rows 1 to 26 and columns 85 to 118 of a
// 120 × 40 pane (a 36-column pose column over the 12-row path map).
std::vector<std::vector<PaneCell>> robot_block_inner(const TmuxPane& pane) {
  std::vector<std::vector<PaneCell>> inner;
  const auto lines = pane_lines(pane.capture(true));
  for (std::size_t row = 1; row <= 26 && row < lines.size(); ++row) {
    auto cells = pane_cells(lines[row]);
    // A row too short to reach the right border gives an empty result, which the caller notices
    // because it asks for 26 rows.
    if (cells.size() < 119) return {};
    // The 36-column block starts at column 120 - 36 = 84. Its borders are columns 84 and 119,
    // which leaves 34 inner cells; the end iterator points one past the last of them.
    inner.emplace_back(cells.begin() + 85, cells.begin() + 119);
  }
  return inner;
}

// One state is sent and then nothing more, so the joints cannot move during the test and a changed
// picture can be put down to the key.
TEST(MonitorScreen, ThePoseColumnDrawsTheFigureAndLeftTurnsIt) {
  TempFolder dir("monitor");
  FakeDaemon gaitd, pad, tof, media;
  auto s = walking_state(3);
  s.joints[1] = 0.6;  // one knee bent, so the figure is not symmetric
  stream_states(gaitd, rpc::robot_state_line(s), Then::stall);
  TmuxPane pane(dir.path(), pane_command(dir, screen_args(gaitd.path(), pad, tof, media)), 120, 40);
  ASSERT_TRUE(pane.wait_for(" d hides · ← → orbits ")) << pane.capture();
  const auto lines = pane_lines(pane.capture());
  // The block is 40 - 12 = 28 rows high, which puts its bottom border on row 27; the list must be
  // long enough for that index.
  ASSERT_GT(lines.size(), 27u);
  EXPECT_NE(lines[0].find("┌ robot "), std::string::npos) << lines[0];
  EXPECT_NE(lines[27].find(" d hides · ← → orbits ┘"), std::string::npos) << lines[27];

  const auto before = robot_block_inner(pane);
  // Also protects the `front()` and `back()` calls below, since an incomplete capture gives no
  // rows.
  ASSERT_EQ(before.size(), 26u) << pane.capture();
  std::size_t painted = 0;
  for (const auto& row : before) {
    for (const auto& cell : row) {
      // A half block shows two colours, foreground on one half and background on the other, so the
      // background is checked only for cells that are not half blocks.
      if (cell.text == "▀" || cell.text == "▄") {
        ++painted;
      } else {
        // Nothing else is written; the block's own background shows through.
        EXPECT_EQ(cell.text, " ");
        EXPECT_EQ(cell.background, "");
      }
    }
  }
  // A loose lower bound out of 26 × 34 = 884 cells: it proves that something is drawn without
  // fixing the figure's shape.
  EXPECT_GT(painted, 40u) << pane.capture();
  // The corners of the area stay outside the round floor grid.
  EXPECT_EQ(before.front().front().text, " ");
  EXPECT_EQ(before.back().back().text, " ");

  pane.send_keys({"Left"});
  EXPECT_TRUE(testing::eventually([&] { return robot_block_inner(pane) != before; }))
      << pane.capture();

  // "d" hides the column, the joints table takes the width.
  pane.send_keys({"d"});
  EXPECT_TRUE(testing::eventually([&] {
    return pane.capture().find("┌ robot ") == std::string::npos;
  })) << pane.capture();
  pane.send_keys({"q"});
  ASSERT_TRUE(pane.wait_for("exit=0")) << pane.capture();
}

// The panels the monitor shows once gaitd streams: pad, depth and camera
// stay hidden until their keys, then draw what joyd, rangerd and visord send.
std::string wired_notification(const std::string& method, const std::string& params) {
  // `params` is pasted in as it stands, so it must already be valid JSON. The newline closes the
  // message; without it the next one would join the same line.
  return R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + "}\n";
}

// A depth frame with three ranged zones, the rest out of range: zone 0
// (looking up) near, zone 1 far and `floor_zone` at `floor_mm`.
rpc::TofFrame wired_depth_frame(std::size_t floor_zone, std::uint16_t floor_mm) {
  rpc::TofFrame frame;
  frame.seq = 42;
  frame.rows = 8;
  frame.cols = 8;
  // The default for all 64 zones is distance 0 with status 255, which the panel does not count as
  // ranged.
  frame.distance_mm.assign(64, 0);
  frame.status.assign(64, 255);
  frame.distance_mm[0] = 240;
  frame.distance_mm[1] = 12'000;
  frame.distance_mm[floor_zone] = floor_mm;
  // These three entries make the "3/64 ranged" that the panel shows. `floor_zone` must be neither
  // 0 nor 1, or it would overwrite one of those distances and leave only two.
  for (std::size_t zone : {std::size_t{0}, std::size_t{1}, floor_zone}) frame.status[zone] = 5;
  return frame;
}

// Only the two lists are taken from the frame. Sequence number and size are fixed text, so the
// frame must be 8 × 8 with seq 42, as the builder above makes it, and both lists must have the
// same length.
std::string wired_depth_line(const rpc::TofFrame& frame) {
  std::string distances, statuses;
  for (std::size_t k = 0; k < frame.distance_mm.size(); ++k) {
    distances += (k ? "," : "") + std::to_string(frame.distance_mm[k]);
    statuses += (k ? "," : "") + std::to_string(frame.status[k]);
  }
  return wired_notification("tof.frame", R"({"seq":42,"at_us":1,"t_ns":1,"rows":8,"cols":8,)"
                                         R"("distance_mm":[)" +
                                             distances + R"(],"status":[)" + statuses + "]}");
}

// A distance along a downward zone that the projection classes as floor,
// for the robot in `state`: the panel must colour it green.
std::optional<std::pair<std::size_t, std::uint16_t>> wired_floor_reading(
    const rpc::RobotState& state) {
  const auto& geometry = kinematics::HeadGeometry::for_embedded_model();
  // Row 7, column 3 of the grid, which is zone 59.
  const std::size_t zone = 7 * 8 + 3;
  // Tries 120 mm to 2990 mm in steps of 10 and takes the first distance classed as floor.
  // Searching, instead of fixing a number, keeps the test in step with the head geometry and the
  // pose.
  for (std::uint16_t mm = 120; mm < 3000; mm += 10) {
    const auto zones =
        gaitctl::monitor::tof_points_in_body(wired_depth_frame(zone, mm), state, geometry);
    if (zones && (*zones)[zone].kind == gaitctl::monitor::ZoneClass::floor) return {{zone, mm}};
  }
  // No distance fits; the caller stops there with a message of its own.
  return std::nullopt;
}

// A 4×2 grey picture, mounted upright.
std::string wired_snapshot_reply(const rpc::Request& request) {
  // The picture bytes follow the JSON line directly, with no newline after them. Their number must
  // agree with the header: 4 × 2 pixels at 2 bytes each are the 16 announced.
  return FakeDaemon::result_line(request, json::Object{{"width", 4},
                                                       {"height", 2},
                                                       {"format", "UYVY"},
                                                       {"bytes", 16},
                                                       {"captured_at_unix_us", 1},
                                                       {"rotate", 0}}) +
         std::string(16, '\x80');
}

TEST(MonitorScreen, WithGaitdTheSideBlocksStartHiddenAndDrawTheirStreams) {
  TempFolder dir("monitor");
  FakeDaemon gaitd, pad, tof, media;
  const rpc::RobotState robot = walking_state(3);
  stream_states(gaitd, rpc::robot_state_line(robot), Then::stall);
  // One answer carries the acceptance and three reports: the pad with one axis and one pressed
  // button, an empty input frame and the motion sensor. The axis is at its maximum, 32767, which
  // fills the right half of its bar and leaves the left half as dots.
  pad.on("pad.input", [](const rpc::Request& request) {
    return FakeDaemon::Answer{
        FakeDaemon::result_line(request, json::Object{{"accepted", true}}) +
            wired_notification(
                "pad.report",
                R"({"report":"attached","device":{"name":"Wired Pad","node":"/dev/input/event7",)"
                R"("bus":3,"vendor":1,"product":2,"axes":[{"code":0,"name":"ABS_X","min":-32768,)"
                R"("max":32767,"flat":0,"fuzz":0,"value":32767}],)"
                R"("buttons":[{"code":304,"name":"BTN_SOUTH","pressed":true}]}})") +
            wired_notification(
                "pad.report",
                R"({"report":"frame","seq":1,"at_us":1,"since_us":10000,"events":[]})") +
            wired_notification(
                "pad.report",
                R"({"report":"imu_attached","device":{"name":"Wired IMU","node":"/dev/input/event8",)"
                R"("accel_per_g":8192,"gyro_per_dps":16,"accel_max":32767,"gyro_max":32767}})"),
        Then::stall};
  });
  const auto floor = wired_floor_reading(robot);
  // Must hold before `floor` is dereferenced below.
  ASSERT_TRUE(floor) << "no distance along the zone reaches the floor";
  const rpc::TofFrame depth = wired_depth_frame(floor->first, floor->second);
  tof.on("tof.stream", [&](const rpc::Request& request) {
    return FakeDaemon::Answer{
        FakeDaemon::result_line(
            request,
            json::Object{
                {"accepted", true}, {"sensor", "vl53"}, {"rows", 8}, {"cols", 8}, {"hz", 15}}) +
            wired_depth_line(depth),
        Then::stall};
  });
  media.on("media.frame", [](const rpc::Request& request) {
    return FakeDaemon::Answer{wired_snapshot_reply(request)};
  });
  TmuxPane pane(dir.path(), pane_command(dir, screen_args(gaitd.path(), pad, tof, media)), 120, 72);
  ASSERT_TRUE(pane.wait_for(" policy walk · t 3.00 s ")) << pane.capture();
  // The readers run all along; their blocks wait for p and t.
  EXPECT_TRUE(testing::eventually([&] { return requests_for(tof, "tof.stream") >= 1; }));
  std::string screen = pane.capture();
  // The tof reader is known to have asked by now, so a missing block means hidden and not merely
  // late.
  EXPECT_EQ(screen.find("┌ pad "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("┌ tof "), std::string::npos) << screen;

  pane.send_keys({"p"});
  ASSERT_TRUE(pane.wait_for("Wired Pad")) << pane.capture();
  screen = pane.capture();
  EXPECT_NE(screen.find("· on USB, so there is no radio here "), std::string::npos) << screen;
  EXPECT_NE(screen.find("· IMU "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Wired IMU"), std::string::npos) << screen;  // the IMU sub-block
  EXPECT_NE(screen.find("BTN_SOUTH"), std::string::npos) << screen;
  EXPECT_NE(screen.find("····│████"), std::string::npos) << screen;

  pane.send_keys({"t"});
  ASSERT_TRUE(pane.wait_for("vl53")) << pane.capture();
  ASSERT_TRUE(pane.wait_for("· 3/64 ranged ")) << pane.capture();
  // Taken once the zone count is on screen, so the three coloured readings can be looked up in one
  // fixed copy.
  const std::string colours = pane.capture(true);
  // The escapes right before a cell's text, looked for inside the depth panel.
  const auto cell_style = [&](const std::string& text) {
    // Starting at the sensor name keeps the same digits higher up on the screen from matching. If
    // the name is absent the search starts at npos, finds nothing and yields "missing".
    auto at = colours.find(text, colours.find("vl53"));
    if (at == std::string::npos) return std::string("missing");
    std::size_t from = at;
    // Steps back over escapes that touch each other and stops at the first one that does not. Text
    // with no escape directly before it gives an empty style.
    while (from > 0 && colours[from - 1] == 'm') {
      const auto escape = colours.rfind("\x1b[", from - 1);
      if (escape == std::string::npos) break;
      from = escape;
    }
    return colours.substr(from, at - from);
  };
  // 240 mm prints as 0.24, and the 12 m of zone 1 is shown as 9.99, the largest value the cell
  // prints. The space after the digits is part of the text searched for.
  EXPECT_NE(cell_style("0.24 ").find("38;5;196"), std::string::npos) << colours;
  EXPECT_NE(cell_style("9.99 ").find("38;5;33"), std::string::npos) << colours;
  const std::string floor_text = fmt::format("{:.2f} ", floor->second / 1000.0f);
  EXPECT_NE(cell_style(floor_text).find("32m"), std::string::npos) << floor_text << colours;

  pane.send_keys({"c"});
  ASSERT_TRUE(pane.wait_for("camera 4×2 · mount 0° · answered in ")) << pane.capture();
  // The caption alone does not prove a picture, so this waits for half blocks with true colour in
  // both foreground and background.
  ASSERT_TRUE(testing::eventually([&] {
    const std::string picture = pane.capture(true);
    return picture.find("38;2;") != std::string::npos &&
           picture.find("48;2;") != std::string::npos && picture.find("▀") != std::string::npos;
  })) << pane.capture(true);
  pane.send_keys({"q"});
  ASSERT_TRUE(pane.wait_for("exit=0")) << pane.capture();
}

// The failures happen while the blocks are hidden. Nothing of them may show until the keys are
// pressed, and then the reason must be there without waiting for a new kind of failure.
TEST(MonitorScreen, WithGaitdTheHiddenBlocksStillTellTheirReadersFailures) {
  TempFolder dir("monitor");
  FakeDaemon gaitd, pad, tof, media;
  stream_states(gaitd, rpc::robot_state_line(walking_state(1)), Then::stall);
  pad.on("pad.input", FakeDaemon::result(json::Object{{"accepted", false}}));
  tof.on("tof.stream", [](const rpc::Request& request) {
    return FakeDaemon::Answer{
        FakeDaemon::result_line(request, json::Object{{"accepted", true}, {"sensor", "vl53"}}),
        Then::close};
  });
  TmuxPane pane(dir.path(), pane_command(dir, screen_args(gaitd.path(), pad, tof, media)), 120, 50);
  ASSERT_TRUE(pane.wait_for(" policy walk · t 1.00 s ")) << pane.capture();
  // Both readers have failed at least once before the blocks are shown.
  ASSERT_TRUE(testing::eventually([&] { return requests_for(pad, "pad.input") >= 2; }));
  ASSERT_TRUE(testing::eventually([&] { return requests_for(tof, "tof.stream") >= 2; }));
  // The refusal has already happened, as the repeated requests show, yet the hidden block must not
  // leak it.
  EXPECT_EQ(pane.capture().find("joyd refused the subscription"), std::string::npos);
  pane.send_keys({"p", "t"});
  ASSERT_TRUE(pane.wait_for(" no raw pad stream · joyd refused the subscription"))
      << pane.capture();
  ASSERT_TRUE(pane.wait_for("no depth stream: rangerd closed the depth stream")) << pane.capture();
  EXPECT_NE(pane.capture().find("retrying — rangerd may be restarting"), std::string::npos);
  pane.send_keys({"q"});
  ASSERT_TRUE(pane.wait_for("exit=0")) << pane.capture();
}

#ifdef GAITD_EXE
TEST(MonitorRealDaemon, StatesAndHealthFromTheFakeBody) {
  gaitd_runs::RealGaitd gaitd;
  ASSERT_TRUE(gaitd.started()) << gaitd.output();
  const std::filesystem::path socket = gaitd.socket();
  const TempFolder& dir = gaitd.folder();

  ProgramProcess lines(GAITCTL_EXE, {"--robot-socket", socket.string(), "monitor", "--json"},
                       ProgramProcess::isolated_env(dir.path()));
  // Only the start of the line is fixed, because the values come from a running daemon.
  ASSERT_TRUE(lines.wait_for("{\"jsonrpc\":\"2.0\",\"method\":\"robot.state\"")) << lines.output();
  // The JSON stream would run on without end, so it is stopped and waited for before the pane
  // opens its own connection. Its exit status does not matter here.
  lines.signal(SIGTERM);
  lines.wait_exit();

  FakeDaemon pad, tof, media;
  TmuxPane pane(dir.path(), pane_command(dir, screen_args(socket, pad, tof, media)), 120, 40);
  ASSERT_TRUE(pane.wait_for(" loop rate · ")) << pane.capture();
  // The reasons after the colon are left open; that the state is reported as unhealthy is what
  // counts.
  ASSERT_TRUE(pane.wait_for(" · unhealthy: ")) << pane.capture();
  EXPECT_NE(pane.capture().find("left_hip_yaw"), std::string::npos);
  // The fake pack is half charged, and says so in as many digits.
  EXPECT_TRUE(pane.wait_for("batt 7.40 V 50% ")) << pane.capture();
  pane.send_keys({"q"});
  ASSERT_TRUE(pane.wait_for("exit=0")) << pane.capture();
}
#endif

}  // namespace
