#pragma once
// The one way state files are written: a temporary sibling is written and
// fsynced, renamed over the target, then the directory is fsynced. A reader
// sees the old file or the new one, never a torn one; a failure leaves the old
// file as it was and no temporary behind.
#include <filesystem>
#include <functional>
#include <string_view>
#include <sys/types.h>

#include "zorl/error.hpp"

namespace zorl {

struct SafeWriteOptions {
  mode_t mode = 0644;
};

// Error texts name the path and the step that failed, e.g.
// "writing /x/state.json: No space left on device".
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   SafeWriteOptions options = {});

// Test seam: the steps of a write, in order. The hook runs after each step;
// tests kill the writer there to prove that no step leaves a torn file.
enum class SafeWriteStep { temp_written, temp_synced, renamed, dir_synced };
using SafeWriteHook = std::function<void(SafeWriteStep)>;
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   SafeWriteOptions options, const SafeWriteHook& after_step);

}  // namespace zorl
