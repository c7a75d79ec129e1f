#pragma once
// The computer id that names this computer to the relay, kept from run to
// run in the file "computer-id" of computer control's folder: exactly
// "windows-" and 32 hexadecimal digits (40 bytes, no line end). Set-up
// reads it back, or writes a new one once; a file that is there but not a
// valid id is never touched. Any thread (one caller at a time per folder).

#include <filesystem>
#include <string>
#include <string_view>

#include "corvane/computer/computer_state.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/desktop_services.hpp"

namespace corvane::computer {

inline constexpr const char* log_dir_unavailable = "电脑日志目录不可用";

// Computer control's folder (its journal and id): "computer-control" in the program's roaming data.
Result<std::filesystem::path> log_dir(const platform::KnownFolders& folders);

bool valid_computer_id(std::string_view text);

// The stored id, or a new one written through a temporary sibling that is
// flushed and moved into place only when no file stands there. Fails with
// `journal_unsafe_error`.
Result<std::string> ensure_computer_id(const std::filesystem::path& dir);

// Finds and creates the folder and establishes the id: on success the state
// holds it and says it is saved; otherwise its last message says why.
void prepare_identity(ComputerState& state, const platform::KnownFolders& folders);

}  // namespace corvane::computer
