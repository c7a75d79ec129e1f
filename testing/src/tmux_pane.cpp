/*
 * Runs a command in a detached tmux session of fixed size, so that a test can type into a real
 * terminal screen and read it back. Each operation builds one tmux command line and runs it
 * through the shell. A socket in the given folder gives each pane its own server, which the
 * destructor ends.
 */
#include "testing/tmux_pane.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "testing/shell_output.hpp"

namespace testing {

namespace {

// Nothing is special inside single quotes except the quote itself, which is closed, escaped and
// opened again: `it's` becomes `'it'\''s'`.
std::string shell_word(std::string_view word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

TmuxPane::TmuxPane(const std::filesystem::path& dir, std::string_view command, int columns,
                   int rows)
    : socket_(dir / "tmux.sock") {
  tmux({"new-session", "-d", "-s", "test", "-x", std::to_string(columns), "-y",
        std::to_string(rows), "sh -c " + shell_word(command)});
  // The pane stays when its command ends, so a test can read what it left.
  tmux({"set-option", "-t", "test", "remain-on-exit", "on"});
}

TmuxPane::~TmuxPane() {
  tmux({"kill-server"});
}

std::string TmuxPane::tmux(const std::vector<std::string>& args) const {
  // Dropping TMUX and the configuration file keeps a surrounding session and personal settings
  // from affecting the test.
  std::string command =
      "env -u TMUX TERM=xterm-256color tmux -f /dev/null -S " + shell_word(socket_.string());
  for (const std::string& arg : args) command += " " + shell_word(arg);
  // Error messages from tmux end up in the returned text.
  command += " 2>&1";
  return shell_output(command);
}

std::string TmuxPane::capture(bool escapes) const {
  std::vector<std::string> args{"capture-pane", "-p", "-t", "test"};
  if (escapes) args.push_back("-e");
  return tmux(args);
}

// Takes a new capture about every 20 ms, so text that appears and vanishes between two captures
// can be missed.
bool TmuxPane::wait_for(std::string_view text, std::chrono::seconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// tmux interprets each entry, so `Enter` presses the key while an unknown name is typed as text.
void TmuxPane::send_keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args{"send-keys", "-t", "test"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

void TmuxPane::resize(int columns, int rows) const {
  tmux({"resize-window", "-t", "test", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

// The trailing line ends are cut so that the value can be compared directly.
std::string TmuxPane::query(std::string_view format) const {
  std::string out = tmux({"display-message", "-p", "-t", "test", std::string(format)});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace testing
