#pragma once
// Dialogs that answer from a script the test writes and record every dialog
// shown. A message dialog with no scripted answer stays open until the test
// answers it. Operation "message" makes putting one up fail. Any thread.

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "corvane/platform/dialogs.hpp"
#include "corvane/platform/fake/failures.hpp"

namespace corvane::platform::fake {

class FakeDialogs final : public Dialogs {
 public:
  Result<void> message(const MessageDialog& dialog,
                       std::function<void(std::optional<std::size_t>)> answer) override;
  FileChoice save_file(const FileDialog& dialog) override;
  FileChoice open_file(const FileDialog& dialog) override;

  // Scripts, taken in order; an empty script gives "closed without a choice".
  void answer_next_message(std::optional<std::size_t> button);
  void choose_next_file(std::optional<std::filesystem::path> path);
  void fail_next_file(FileDialogFailure failure);

  std::vector<MessageDialog> messages() const;
  std::vector<FileDialog> file_dialogs() const;
  Failures failures;
  // Answers the oldest message dialog still open; false when none is.
  bool answer_open_message(std::optional<std::size_t> button);

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::size_t>> message_answers_;
  std::deque<FileChoice> file_answers_;
  std::deque<std::function<void(std::optional<std::size_t>)>> waiting_;
  std::vector<MessageDialog> messages_;
  std::vector<FileDialog> file_dialogs_;
};

}  // namespace corvane::platform::fake
