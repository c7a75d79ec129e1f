/*
 * Runs an editing session from opening the file to the closing report. key_loop draws the state
 * and feeds it keys until there is an Outcome or the terminal fails. The terminal is restored
 * before anything is printed or restarted, because those steps use the ordinary screen and
 * systemctl may prompt there. The Outcome then decides between silence, a report of what was
 * written, and do_it.
 */
#include <fmt/format.h>
#include <gaitctl/commands/policy/reload_policies.hpp>
#include <gaitctl/configure/editor_view.hpp>
#include <gaitctl/configure/run_editor.hpp>
#include <gaitctl/terminal_session.hpp>
#include <gaitctl/tool_error.hpp>

#include <unistd.h>

#include <cstdio>

#include "zorl/child_process.hpp"

namespace gaitctl::configure {
namespace {

// Reads that fail this many times in a row mean the terminal is gone.
constexpr int kFailedReadsToGiveUp = 50;

// Every return from key_loop sets exactly one of the two fields.
struct LoopEnd {
  std::optional<Outcome> outcome;      // none: the terminal failed
  std::optional<std::string> failure;  // the terminal's text
};

LoopEnd key_loop(EditorState& state, const std::filesystem::path& file, FullScreen& session) {
  int failed_reads = 0;
  while (true) {
    auto drawn = session.draw([&](terminal::Buffer& frame) { draw_editor(state, file, frame); });
    if (!drawn) return {std::nullopt, drawn.error().text};
    // Waits at most a second, so the screen is redrawn even when no key comes.
    auto event = session.events.poll(std::chrono::seconds(1));
    if (!event) {
      // Counts failures in a row only: the 50th ends the loop, while one good read, even an empty
      // one, starts again from 0.
      if (++failed_reads >= kFailedReadsToGiveUp) return {std::nullopt, event.error().text};
      continue;
    }
    failed_reads = 0;
    if (!*event) continue;
    // Other events are not passed on, but the loop still redraws after them.
    if (const auto* key = std::get_if<terminal::Key>(&**event)) {
      if (auto outcome = state.press(*key)) return {outcome, std::nullopt};
    }
  }
}

// `systemctl restart <names…>` on the tool's own streams: it may ask for a
// password on the terminal.
zorl::Result<void> restart(const std::vector<std::string>& names) {
  std::vector<std::string> words{"systemctl", "restart"};
  // Each name is a word of its own after "restart".
  words.insert(words.end(), names.begin(), names.end());
  // The child writes straight to the same stream, so text still buffered here would appear after
  // its output.
  std::fflush(stdout);
  auto child = zorl::ChildProcess::spawn(words, {.input = zorl::ChildStream::inherit,
                                                 .output = zorl::ChildStream::inherit,
                                                 .errors = zorl::ChildStream::inherit});
  if (!child)
    return zorl::fail(fmt::format("cannot run systemctl: {}", os_error(child.error().value())));
  const auto status = child->wait();
  if (!status) return zorl::fail("cannot run systemctl: its exit status was lost");
  if (!status->success())
    return zorl::fail(
        fmt::format("systemctl restart {} failed — run it with sudo", joined(names, " ")));
  return {};
}

// Returns nothing on purpose of its callers: a failed reload is only reported, and do_it goes on
// to the next daemon.
void reload(const std::string& daemon, const std::filesystem::path& robot_socket) {
  fmt::print("asking {} to re-read the config…\n", daemon);
  std::fflush(stdout);
  const auto accepted = commands::reload_gaitd_policies(robot_socket);
  // Three endings: no answer, accepted, and declined, where only a restart helps.
  if (!accepted) {
    fmt::print("{} did not answer ({}) — it will read the file at its next start\n", daemon,
               accepted.error().message);
  } else if (*accepted) {
    fmt::print("{} is running on the new values\n", daemon);
  } else {
    fmt::print("{} declined — policies are off on this robot, which takes a restart:\n", daemon);
    fmt::print("  sudo systemctl restart {}\n", daemon);
  }
}

zorl::Result<void> do_it(const DaemonLists& lists, const std::filesystem::path& robot_socket) {
  if (!lists.restart.empty()) {
    fmt::print("restarting {}…\n", joined(lists.restart, " and "));
    // A failed restart ends the work here, before any reload is asked for.
    if (auto restarted = restart(lists.restart); !restarted) return restarted;
    fmt::print("{} restarted\n", joined(lists.restart, " and "));
  }
  for (const std::string& daemon : lists.reload) reload(daemon, robot_socket);
  return {};
}

// Tells for each group of daemons when the saved keys take effect: after a restart, at the next
// start, or by themselves.
void report_written(const edit::Editor& editor) {
  const DaemonLists lists = daemon_lists(editor.saved());
  fmt::print("written to {}\n", editor.path().string());
  if (!lists.restart.empty())
    fmt::print("  applies on:  sudo systemctl restart {}\n", joined(lists.restart, " "));
  if (!lists.reload.empty())
    fmt::print("  {} has it at its next start — nothing is running on it yet\n",
               joined(lists.reload, " and "));
  if (!lists.live.empty())
    fmt::print("  {} {} this up within a second — nothing to restart\n",
               joined(lists.live, " and "), lists.live.size() == 1 ? "picks" : "pick");
}

}  // namespace

zorl::Result<void> run_editor(const std::filesystem::path& file,
                              const std::filesystem::path& robot_socket) {
  // Refused before the file is opened, since the screen is drawn on standard output.
  if (!isatty(STDOUT_FILENO)) return zorl::fail("configure is interactive — run it in a terminal");
  auto editor = edit::Editor::open(file);
  if (!editor) return zorl::fail(editor.error());
  EditorState state(*editor);
  LoopEnd end;
  {
    // The inner block ends the session's life before any message below is printed.
    auto session = terminal_setup();
    end = key_loop(state, file, *session);
    terminal_restore(*session);
  }
  // No outcome means the failure text is set, so it can be dereferenced.
  if (!end.outcome) return zorl::fail(fmt::format("terminal: {}", *end.failure));
  switch (*end.outcome) {
    // Neither follows a successful save, which ends in Saved or the restart prompt, so there is
    // nothing to report.
    case Outcome::Quit:
    case Outcome::Discard:
      return {};
    case Outcome::DoIt:
      // press() returns DoIt from the restart prompt only and leaves that mode in place, so the
      // lists are still there.
      return do_it(std::get<RestartPrompt>(state.mode()).lists, robot_socket);
    case Outcome::Saved:
    case Outcome::Later:
      report_written(*editor);
      return {};
  }
  return {};
}

}  // namespace gaitctl::configure
