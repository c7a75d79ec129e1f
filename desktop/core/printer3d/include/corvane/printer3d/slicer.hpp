#pragma once
// Which installed slicer executable the mesh helper is told to use: the one
// the person chose (kept in "config.json" of the printer3d data folder), or
// the first found in the usual installation folders. The program never runs
// it. Blocking file calls; any thread, several at once.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "corvane/platform/desktop_services.hpp"

namespace corvane::printer3d {

inline constexpr std::string_view slicer_config_file = "config.json";

// An environment variable's value; nothing when it is unset. The program
// reads the process environment, tests a table of their own.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> process_environment(const std::string& name);

// An existing regular file (links followed) whose name, valid UTF-8, is
// "AnycubicSlicerNext.exe" or "AnycubicSlicerNext-console.exe" in any ASCII
// letter case.
bool is_slicer_program(const std::filesystem::path& path);

// The path as text, ill-formed bytes replaced.
std::string path_text(const std::filesystem::path& path);

// A slicer the mesh helper can be told about: a slicer program whose path
// text holds no ";".
bool usable_slicer(const std::filesystem::path& path);

// The stored choice when it is usable; else, under "ProgramFiles",
// "ProgramFiles(x86)" and "LOCALAPPDATA" in turn (each root, then its
// "Programs"), each entry whose name begins with "anycubic" in any case, in
// listing order, tried for the console build first, then the windowed one.
// Nothing when none is usable. Never fails: whatever cannot be read is
// passed over. `folders` absent: no stored choice.
std::optional<std::filesystem::path> detect_slicer(const platform::KnownFolders* folders,
                                                   const Environment& environment);

}  // namespace corvane::printer3d
