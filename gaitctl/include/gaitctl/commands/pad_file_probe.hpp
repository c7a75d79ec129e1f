#pragma once
// Whether the parameter file's folder lets a binding change be recorded,
// asked before anything is written: a probe file of a name no other writer
// uses is created beside the file (never opening an existing one) and
// removed again at once.
//
// Fails with "cannot write {path}: {error}\ntry sudo — a policy change has to
// be recorded, not just made", status 6. Main thread; blocking file calls.
#include <gaitctl/tool_error.hpp>

#include <filesystem>

namespace gaitctl::pad {

ToolResult<void> check_writable(const std::filesystem::path& file);

}  // namespace gaitctl::pad
