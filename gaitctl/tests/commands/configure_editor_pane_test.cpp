// `gaitctl configure`: the full-screen editor run in a tmux pane against a
// parameter file of the test's own.
#include <gtest/gtest.h>
#include <testing/fake_daemon.hpp>
#include <testing/fake_program.hpp>
#include <testing/program_process.hpp>
#include <testing/temp_folder.hpp>
#include <testing/tmux_pane.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gaitctl_run.hpp"
#include "gaitd_runs.hpp"

namespace {

using gaitctl_test::gaitctl;
using gaitctl_test::ProgramRun;
using testing::TempFolder;

// The real program in a tmux pane, with a systemctl that notes its
// arguments in the folder and exits with the status in its file.
class EditorPane {
 public:
  // The chmods matter when `prefix` makes the program run as another user: 0755 lets that user
  // enter the folder but not create files in it, and 0644 lets it read the parameter file but not
  // write it. Without them the editor might fail on reading, before a test gets to the save.
  explicit EditorPane(std::string_view file_text, std::string prefix = "")
      : file_(folder_.write("gaitd.toml", file_text)) {
    ::chmod(folder_.path().c_str(), 0755);
    ::chmod(file_.c_str(), 0644);
    // The fake systemctl reads its status from this file at the moment it runs, so
    // fail_systemctl() can switch it to failing after construction.
    folder_.write("systemctl-status", "0\n");
    // The script appends with `>>`, so calls() returns one line per systemctl run, in order, and a
    // second unwanted restart would show up as an extra line.
    testing::fake_program(folder_, "systemctl",
                          "echo \"$@\" >> '" + (folder_ / "systemctl-calls").string() +
                              "'\nexit $(cat '" + (folder_ / "systemctl-status").string() + "')\n");
    prefix_ = std::move(prefix);
  }

  // Runs the editor with the folder's `bin` ahead of the inherited PATH, so that a restart reaches
  // the fake systemctl instead of the machine's own. After the program ends the shell prints its
  // status, and `exec cat` keeps the pane open so the closing text can still be captured. The
  // default socket path is for tests that expect no daemon to answer.
  void start(const std::string& robot_socket = "/nowhere/gaitd.sock") {
    const std::string command = "PATH='" + (folder_ / "bin").string() + "':\"$PATH\" " + prefix_ +
                                " '" + GAITCTL_EXE + "' configure --file '" + file_.string() +
                                "' --robot-socket '" + robot_socket +
                                "'; echo \"exit=$?\"; exec cat";
    pane_.emplace(folder_.path(), command, 120, 40);
    // Waiting for the first header makes sure the editor is drawn before a test sends keys.
    // ASSERT_TRUE returns from the function it stands in, which is why this helper returns void.
    ASSERT_TRUE(pane_->wait_for("[features]")) << pane_->capture();
  }

  // The pane exists from start() on; this and the helpers below dereference the optional, so
  // start() has to come first.
  const testing::TmuxPane& pane() const { return *pane_; }
  void keys(const std::vector<std::string>& keys) const { pane_->send_keys(keys); }
  bool shows(std::string_view text) const { return pane_->wait_for(text); }
  std::string screen() const { return pane_->capture(); }
  // What the run printed once the screen closed, up to its exit status.
  std::string after() const {
    // The exit marker is printed by the shell after the program has gone, so once it shows, the
    // program's own output is complete.
    EXPECT_TRUE(pane_->wait_for("exit=")) << pane_->capture();
    std::string text = pane_->capture();
    // Keeps "exit=" and one digit, six characters in all, and drops the blank rest of the screen.
    // It therefore suits exit statuses from 0 to 9.
    text = text.substr(0, text.find("exit=") + 6);
    while (!text.empty() && text.front() == '\n') text.erase(0, 1);
    return text;
  }
  const TempFolder& folder() const { return folder_; }
  const std::filesystem::path& file() const { return file_; }
  // The file appears with the first systemctl run. Tests that expect no call compare with an empty
  // string and so rely on file_text giving one for a file that is not there.
  std::string calls() const { return testing::file_text(folder_ / "systemctl-calls"); }
  void fail_systemctl() const { folder_.write("systemctl-status", "1\n"); }

  // Selects a key by searching for `query`, whose best hit it must be.
  void search(const std::string& query) const {
    // The counter must read "1/" before Enter is sent. That shows the query has been taken in and
    // has a hit, so Enter closes the search on the best one.
    keys({"C-f", query});
    ASSERT_TRUE(shows(" search · 1/")) << screen();
    keys({"Enter"});
  }
  // Replaces the selected key's value by typing.
  void set(const std::string& text, int erase = 12) const {
    // Enter opens the box filled with the current value, so the old text has to be erased first.
    // `erase` must be at least its length: the default 12 covers "ground_pick" with its 11
    // characters, and the surplus backspaces on an empty box change nothing.
    keys({"Enter"});
    for (int i = 0; i < erase; ++i) keys({"BSpace"});
    keys({text, "Enter"});
  }

 private:
  // Must stay declared before file_, because members are initialised in declaration order and
  // file_ is written through this folder.
  TempFolder folder_{"configure"};
  std::filesystem::path file_;
  std::string prefix_;
  // Empty until start(), so a test can still prepare the folder, for instance with
  // fail_systemctl(). As the last member it is destroyed first, before the folder that its program
  // works in.
  std::optional<testing::TmuxPane> pane_;
};

TEST(ConfigureEditorPane, WithoutATerminalItRefusesBeforeReadingTheFile) {
  TempFolder folder("configure");
  // A folder as the file: reading it would fail with "cannot read".
  const std::string file = (folder / "folder.toml").string();
  ::mkdir(file.c_str(), 0700);
  // Redirecting standard output to a file takes the terminal away. The shell creates `out` itself,
  // so its being empty shows that not even a part of the screen was drawn.
  ProgramRun run = gaitctl("configure --file '" + file + "' > '" + (folder / "out").string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: configure is interactive — run it in a terminal\n");
  EXPECT_EQ(testing::file_text(folder / "out"), "");
}

TEST(ConfigureEditorPane, TheListMarksAndThePrompts) {
  // The two keys give the two cases of a value set in the file: 1 equals the default of
  // standing_action_scale and gets no mark, while 180 differs from 200 and gets "•". A change
  // staged in the editor is marked "*" instead.
  EditorPane run("[policy]\nstanding_action_scale = 1\ngain = 180\n");
  run.start();
  std::string screen = run.screen();
  EXPECT_NE(screen.find("┌ " + run.file().string() + " ─"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│[features]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│   policy.enabled                true"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Load policies at all — off holds the pose and stays healthy (bench)"),
            std::string::npos);
  EXPECT_NE(screen.find("↑↓ move · SPACE toggle · ENTER edit · u default · ^f search · q quit"),
            std::string::npos);

  run.keys({"Down", "Space"});
  ASSERT_TRUE(run.shows(" * policy.mode                   roller (default walk)")) << run.screen();
  run.search("hz");
  // Space cannot toggle a number, so on hz it opens the edit box with the value in force, here the
  // default 50.
  run.keys({"Space"});
  ASSERT_TRUE(run.shows("new value: 50▏")) << run.screen();
  run.keys({"Escape"});
  // The list's help line has to be back before `u` is sent. A terminal encodes Alt+u as Escape
  // followed by u, so the two sent back to back could be read as one key.
  ASSERT_TRUE(run.shows("│↑↓ move")) << run.screen();
  run.keys({"u"});
  // hz was not set in the file, yet resetting it is staged as a change. It is the first of the two
  // changes counted at the end.
  ASSERT_TRUE(run.shows(" * hz ")) << run.screen();
  // A value written as its default in another form is not marked.
  run.search("standing action");
  ASSERT_TRUE(run.shows("   standing_action_scale         1 ")) << run.screen();
  EXPECT_NE(run.screen().find(" • gain                          180 (default 200)"),
            std::string::npos)
      << run.screen();

  run.keys({"C-f", "zzqq"});
  ASSERT_TRUE(run.shows(" search · no match ")) << run.screen();
  run.keys({"Enter", "q"});
  // The changes are named in the order of the list, not in the order they were made: control.hz
  // comes first although policy.mode was toggled before it.
  ASSERT_TRUE(run.shows("save 2 change(s)? control.hz → default (50), policy.mode = roller"))
      << run.screen();
  run.keys({"n"});
  EXPECT_EQ(run.after(), "exit=0");
  EXPECT_EQ(testing::file_text(run.file()), "[policy]\nstanding_action_scale = 1\ngain = 180\n");
}

TEST(ConfigureEditorPane, LiveKeysAreWrittenAtOnce) {
  EditorPane run("");
  run.start();
  // The cursor starts on policy.enabled, the first feature, and pad.a is the fifteenth, so it
  // takes 14 steps. A feature added or moved ahead of pad.a changes this count, which the doc text
  // on the next line would reveal.
  for (int i = 0; i < 14; ++i) run.keys({"Down"});  // the features' pad.a
  ASSERT_TRUE(run.shows("Skill on the A button")) << run.screen();
  run.set("kick_left");
  run.search("pad_imu gain");
  run.set("2");
  run.keys({"q"});
  // The prompt repeats the text as typed, "2", while the saved file holds 2.0, the form in which
  // this real-valued key is written.
  ASSERT_TRUE(run.shows("save 2 change(s)? pad.a = kick_left, pad_imu_head_control.gain = 2"))
      << run.screen();
  run.keys({"y"});
  // No question follows the `y`: both keys belong to joyd, which needs no restart, so the program
  // saves and ends at once.
  EXPECT_EQ(run.after(), "written to " + run.file().string() +
                             "\n  joyd picks this up within a second — nothing to restart\nexit=0");
  EXPECT_EQ(testing::file_text(run.file()),
            "[pad]\na = \"kick_left\"\n\n[pad_imu_head_control]\ngain = 2.0\n");
  EXPECT_EQ(run.calls(), "");
}

TEST(ConfigureEditorPane, RestartNowLaterOrFailing) {
  struct Case {
    std::string name;
    std::string answer;
    bool fails;
    std::string printed;
    std::string calls;
  };
  // "{}" in `printed` stands for the path of the parameter file, which is known only once the
  // pane's folder exists. A failing restart gives exit status 1, while putting it off counts as
  // success.
  const Case cases[] = {
      {"now", "y", false, "restarting gaitd and visord…\ngaitd and visord restarted\nexit=0",
       "restart gaitd visord\n"},
      {"later", "n", false,
       "written to {}\n  applies on:  sudo systemctl restart gaitd visord\nexit=0", ""},
      {"failing", "y", true,
       "restarting gaitd and visord…\nerror: systemctl restart gaitd visord failed — run it with "
       "sudo\nexit=1",
       "restart gaitd visord\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorPane run("");
    if (c.fails) run.fail_systemctl();
    run.start();
    run.search("quality");
    run.keys({"Space"});
    ASSERT_TRUE(run.shows("720p15 (default 720p30)")) << run.screen();
    run.search("hz");
    run.set("60");
    run.keys({"q"});
    ASSERT_TRUE(run.shows("save 2 change(s)? control.hz = 60, media.quality = 720p15"))
        << run.screen();
    run.keys({"y"});
    // This text appears after the save and before the restart question is answered, so the answer
    // decides about the daemons and no longer about the file.
    ASSERT_TRUE(run.shows("written. reads the config once at startup —")) << run.screen();
    ASSERT_TRUE(run.shows("restart gaitd and visord now? y do it · n later")) << run.screen();
    run.keys({c.answer});
    std::string printed = c.printed;
    if (auto at = printed.find("{}"); at != std::string::npos)
      printed.replace(at, 2, run.file().string());
    EXPECT_EQ(run.after(), printed);
    EXPECT_EQ(run.calls(), c.calls);
    // The same content is expected in all three cases: neither putting the restart off nor its
    // failure takes the saved values back.
    EXPECT_EQ(testing::file_text(run.file()),
              "[control]\nhz = 60\n\n[media]\nquality = \"720p15\"\n");
  }
}

TEST(ConfigureEditorPane, APolicyChangeAsksGaitdToReRead) {
  // Both daemons live outside the loop, so their sockets stay open for the whole test and the
  // accepting one can be checked for its requests at the end.
  testing::FakeDaemon accepting;
  accepting.on("robot.reloadPolicies",
               testing::FakeDaemon::result(json::Object{{"accepted", true}}));
  testing::FakeDaemon declining;
  declining.on("robot.reloadPolicies",
               testing::FakeDaemon::result(json::Object{{"accepted", false}}));
  struct Case {
    std::string name;
    std::string socket;
    std::string answer;
  };
  // The answers are compared as prefixes. The unreachable one stops in mid-sentence because the
  // socket path and the system's reason follow.
  const Case cases[] = {
      {"accepted", accepting.path().string(), "gaitd is running on the new values\n"},
      {"declined", declining.path().string(),
       "gaitd declined — policies are off on this robot, which takes a restart:\n  sudo "
       "systemctl restart gaitd\n"},
      {"unreachable", "/nowhere/gaitd.sock", "gaitd did not answer (cannot reach gaitd at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorPane run("");
    run.start(c.socket);
    // Two keys are named gain; the search puts policy.gain ahead of pad_imu_head_control.gain, and
    // the [policy] wording of the prompt below confirms which one was changed.
    run.search("gain");
    run.set("250");
    run.keys({"q", "y"});
    ASSERT_TRUE(
        run.shows("written. re-reads [policy] without dropping the motors — a walking "
                  "robot ramps home first —"))
        << run.screen();
    ASSERT_TRUE(run.shows("reload gaitd now? y do it · n later")) << run.screen();
    run.keys({"y"});
    const std::string printed = run.after();
    EXPECT_EQ(printed.rfind("asking gaitd to re-read the config…\n" + c.answer, 0), 0u) << printed;
    // The status is 0 even when gaitd declines or cannot be reached, since the new value is
    // already in the file by then.
    EXPECT_NE(printed.find("exit=0"), std::string::npos);
    EXPECT_EQ(run.calls(), "");
  }
  EXPECT_EQ(accepting.lines().size(), 2u);
}

#ifdef GAITD_EXE
// The real daemon on its fake body, its policies off: it answers the reload.
TEST(ConfigureEditorPane, TheRealDaemonAnswersThePolicyReload) {
  // With policies off, the daemon declines the reload, so this checks the wording of the declined
  // case above against a real answer.
  gaitd_runs::RealGaitd gaitd("\n[policy]\nenabled = false\n");
  ASSERT_TRUE(gaitd.started()) << gaitd.output();

  EditorPane run("");
  // The editor gets only the daemon's socket and edits the pane's own file, so what is tested here
  // is the exchange over the socket.
  run.start(gaitd.socket());
  run.search("gain");
  run.set("250");
  run.keys({"q", "y"});
  ASSERT_TRUE(run.shows("reload gaitd now? y do it · n later")) << run.screen();
  run.keys({"y"});
  const std::string printed = run.after();
  EXPECT_EQ(printed.rfind("asking gaitd to re-read the config…\ngaitd declined — policies are off "
                          "on this robot, which takes a restart:\n  sudo systemctl restart gaitd\n",
                          0),
            0u)
      << printed;
  EXPECT_NE(printed.find("exit=0"), std::string::npos);
}
#endif

TEST(ConfigureEditorPane, AWriteRefusedForPermissionsKeepsTheChanges) {
  // Dropping to another user with setpriv takes root, and the file must belong to somebody other
  // than the user the editor runs as.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the file and drop to nobody";
  EditorPane run("[control]\nhz = 60\n", "setpriv --reuid=65534 --regid=65534 --clear-groups");
  run.start();
  run.search("hz");
  run.set("70");
  run.keys({"q", "y"});
  // The refusal names gaitd.lock and not the parameter file: the save has to create the lock in
  // the folder first, which mode 0755 denies to uid 65534.
  const std::string refusal = "cannot write " + (run.folder() / "gaitd.lock").string() +
                              ": permission denied — it is root-owned, so this needs sudo";
  ASSERT_TRUE(run.shows(refusal)) << run.screen();
  // capture(true) keeps the escape sequences; "\x1b[31m" is the one that switches to red.
  EXPECT_NE(run.pane().capture(true).find("\x1b[31m"), std::string::npos);
  // The "*" shows that 70 is still staged after the failed save, so the user loses nothing typed
  // so far.
  EXPECT_NE(run.screen().find(" * hz                            70 (default 50)"),
            std::string::npos)
      << run.screen();
  // Quitting again asks again, because the failed save left the change pending. Without that
  // question the program would drop it silently.
  run.keys({"q"});
  ASSERT_TRUE(run.shows("save 1 change(s)? control.hz = 70")) << run.screen();
  run.keys({"n"});
  EXPECT_EQ(run.after(), "exit=0");
  EXPECT_EQ(testing::file_text(run.file()), "[control]\nhz = 60\n");
}

}  // namespace
