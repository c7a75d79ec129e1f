#pragma once
// Native dialogs. Calls are made on the UI thread; a message dialog does not
// block it: its answer arrives later, on the UI thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::platform {

struct MessageDialog {
  // `question` asks the person to decide: it is brought in front of every
  // other window, also when it has no owner.
  enum class Kind { info, warning, error, question };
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

// Why a file dialog gave no choice although the person did not dismiss it:
// it could not be put up (or ended without an answer), or the place chosen
// is not a local file path. `text` is the system's own description.
struct FileDialogFailure {
  enum class Kind { not_shown, not_a_path };
  Kind kind;
  std::string text;
};

// A chosen local path, nothing when the person dismissed the dialog, or a
// failure: the three ends of a file dialog, never mistaken for each other.
using FileChoice = std::expected<std::optional<std::filesystem::path>, FileDialogFailure>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `answer` gets the index of the chosen button, or nothing when the dialog
  // was closed without a choice. Fails (and drops `answer`) when the dialog
  // cannot be put up at all.
  virtual Result<void> message(const MessageDialog& dialog,
                               std::function<void(std::optional<std::size_t>)> answer) = 0;
  // Blocking; call from a worker thread, never from the UI thread.
  virtual FileChoice save_file(const FileDialog& dialog) = 0;
  virtual FileChoice open_file(const FileDialog& dialog) = 0;
};

}  // namespace corvane::platform
