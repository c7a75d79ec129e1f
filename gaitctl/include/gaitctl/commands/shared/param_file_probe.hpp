#pragma once
// Whether this process may write the parameter file's folder, asked before a
// policy or pad binding change touches anything, so that an operator without
// the rights hears it before anything is fetched or sent.
//
// The probe is a file of a name of its own beside the parameter file,
// created exclusively and removed at once. It never touches the copy that
// the locked safe write keeps beside the file (gaitd.toml.new), which
// another writer may be filling at that very moment.
//
// Any thread; blocks on the file system only.
#include <gaitctl/tool_error.hpp>

#include <filesystem>

namespace gaitctl::policy {

// Fails with "cannot write <file>: <system error>\ntry sudo — a policy change
// has to be recorded, not just made", status 6.
ToolResult<void> check_writable(const std::filesystem::path& file);

}  // namespace gaitctl::policy
