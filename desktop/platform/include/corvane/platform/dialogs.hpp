#pragma once
// Native dialogs. Calls are made on the UI thread; a message dialog does not
// block it: its answer arrives later, on the UI thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::platform {

struct MessageDialog {
  enum class Kind { info, warning, error };
  std::string title;
  std::string text;
  Kind kind = Kind::info;
  std::vector<std::string> buttons;  // labels, first is the default
  std::string owner_label;           // window it belongs to; empty for none
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without "."
};

struct FileDialog {
  std::string title;
  std::string suggested_name;
  std::filesystem::path folder;  // where it opens; empty: the dialog's own choice
  std::vector<FileFilter> filters;
  std::string owner_label;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `answer` gets the index of the chosen button, or nothing when the dialog
  // was closed without a choice. Fails (and drops `answer`) when the dialog
  // cannot be put up at all.
  virtual Result<void> message(const MessageDialog& dialog,
                               std::function<void(std::optional<std::size_t>)> answer) = 0;
  // Blocking; call from a worker thread, never from the UI thread. Nothing
  // when the person cancelled.
  virtual std::optional<std::filesystem::path> save_file(const FileDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> open_file(const FileDialog& dialog) = 0;
};

}  // namespace corvane::platform
