/*
 * Answers message boxes and file pickers from queues filled beforehand, so no real dialog appears.
 * Each request that gets past its failure check is kept for later inspection. A message with no
 * queued answer parks its callback until answer_open_message supplies one, while a file request
 * with none returns nullopt at once.
 */
#include "corvane/platform/fake/dialogs.hpp"

namespace corvane::platform::fake {

Result<void> FakeDialogs::message(const MessageDialog& dialog,
                                  std::function<void(std::optional<std::size_t>)> answer) {
  // A failure told here returns before anything is recorded, so the dialog is absent from
  // messages() and the callback is not run.
  if (auto failed = failures.check("message"); !failed) return failed;
  std::optional<std::size_t> scripted;
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(dialog);
    if (message_answers_.empty()) {
      waiting_.push_back(std::move(answer));
      return {};
    }
    scripted = message_answers_.front();
    message_answers_.pop_front();
  }
  // The callback runs after the lock is released, so it can open another message itself.
  answer(scripted);
  return {};
}

bool FakeDialogs::answer_open_message(std::optional<std::size_t> button) {
  std::function<void(std::optional<std::size_t>)> answer;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    answer = std::move(waiting_.front());
    waiting_.pop_front();
  }
  answer(button);
  return true;
}

FileChoice FakeDialogs::save_file(const FileDialog& dialog) {
  std::lock_guard lock(mutex_);
  file_dialogs_.push_back(dialog);
  if (file_answers_.empty()) return std::nullopt;
  auto choice = file_answers_.front();
  file_answers_.pop_front();
  return choice;
}

FileChoice FakeDialogs::open_file(const FileDialog& dialog) {
  // Both kinds of file dialog share one answer queue and one log, so answers must be queued in the
  // order the requests will come.
  return save_file(dialog);
}

void FakeDialogs::answer_next_message(std::optional<std::size_t> button) {
  std::lock_guard lock(mutex_);
  message_answers_.push_back(button);
}

void FakeDialogs::choose_next_file(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  file_answers_.push_back(std::move(path));
}

void FakeDialogs::fail_next_file(FileDialogFailure failure) {
  std::lock_guard lock(mutex_);
  file_answers_.push_back(std::unexpected(std::move(failure)));
}

std::vector<MessageDialog> FakeDialogs::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<FileDialog> FakeDialogs::file_dialogs() const {
  std::lock_guard lock(mutex_);
  return file_dialogs_;
}

}  // namespace corvane::platform::fake
