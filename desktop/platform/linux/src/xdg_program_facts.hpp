#pragma once
// What the application catalogue learns of a program on Linux, from the
// desktop entry that launches it.
//
// The entry is the one that stands best for the program among those, in
// the data folders' order ($XDG_DATA_HOME, then $XDG_DATA_DIRS, each with
// its "applications" folder and subfolders; an entry id met earlier hides
// later ones), of type Application and not hidden, whose `TryExec` or first
// `Exec` word names the program (the same file, directly or found on PATH):
// first the program's own entry (its id, or the id's last dotted part, is
// the program's file name), then one whose `Exec` passes nothing beyond
// field codes, and last `NoDisplay` entries and those that start the
// program with arguments of their own (a settings entry). Its descriptions
// are its names for the locale of messages as desktop entries pick them:
// `Name[ll_CC@mod]`, `Name[ll_CC]`, `Name[ll@mod]`, `Name[ll]`, then `Name`,
// those present in that order, the language being what the brackets hold
// ("" for `Name`); the C and POSIX locales read `Name` alone. Its icon is
// `Icon`, a file at its own size or a theme icon at 32 pixels. The
// interface language is the locale of messages (LC_ALL, LC_MESSAGES, LANG)
// without its codeset. The folders are read from the environment at every
// call.
//
// No file on a network file system is read: not the program's, not a data
// folder's, not an icon. Any thread; nothing is kept between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

inline constexpr int theme_icon_size = 32;

// Whether `statfs` reports this file-system type as one whose files live
// elsewhere: network and cluster file systems, and FUSE, behind which one
// cannot tell.
bool remote_file_system_type(std::uint64_t type);

// An absolute path whose file system `statfs` reports and is not remote.
bool on_local_file_system(const std::string& path);

std::vector<ProgramDescription> program_descriptions(const std::string& program);
std::string ui_language();
std::optional<ProgramIcon> program_icon(const std::string& program);

}  // namespace corvane::platform::linux_desktop
