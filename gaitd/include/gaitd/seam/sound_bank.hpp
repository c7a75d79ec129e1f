#pragma once
// Whether the sound bank has anything to play. Reads the file system on the
// calling thread; any thread.
#include <filesystem>

namespace gaitd::sound_bank {

// True when `bank` holds a folder that holds a file whose extension is
// exactly "wav". Files directly in `bank` do not count; folders that cannot
// be listed count as holding none.
bool has_clips(const std::filesystem::path& bank);

// A clip is a file whose extension is exactly "wav": the text after the last
// dot of a name that does not begin with that dot.
bool is_clip(const std::filesystem::path& file);

}  // namespace gaitd::sound_bank
