#pragma once
// A real terminal for tests of full-screen programs: a tmux server of the
// test's own (its socket in the test's folder, no user configuration) with
// one pane of a given size running a command through sh. The test types
// into it, resizes it and reads back what it shows, colours included.
//
// Used from the test thread only. The server is killed with the object.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing {

class TmuxPane {
 public:
  TmuxPane(const std::filesystem::path& dir, std::string_view command, int columns, int rows);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The visible screen, one line per row; `escapes` keeps the colour and
  // attribute sequences of each cell.
  std::string capture(bool escapes = false) const;
  // Waits until the screen shows `text`; false after `limit` (a guard
  // against a hung program, not a timing check).
  bool wait_for(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(30)) const;
  // tmux key names ("q", "Enter", "C-c") or literal text.
  void send_keys(const std::vector<std::string>& keys) const;
  void resize(int columns, int rows) const;
  // A tmux format read for the pane, such as "#{alternate_on}".
  std::string query(std::string_view format) const;

 private:
  std::string tmux(const std::vector<std::string>& args) const;

  std::filesystem::path socket_;
};

}  // namespace testing
