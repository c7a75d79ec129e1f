#pragma once
// The wheee ride's audio: a start part, a loop part repeated while the hold
// lasts, and an end part, read from the bank's "wheee" folder and fed to
// `aplay` by the thread "wheee".
//
// Ride files: "wheee_start_" + id + ".wav" marks a ride (the id may be empty);
// its parts are "wheee_" + part + "_" + id + ".wav" for "start", "loop" and
// "end". Parts are taken as mono 16-bit little-endian samples at the rate of
// their "fmt " chunk.
//
// Threading: the part loader reads files on the calling thread (the
// control thread, at a ride's start). `wheee_player` runs on its own thread, owning the pipe and
// the parts; it shares only the hold flag with the control thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zorl/owned_fd.hpp"

namespace gaitd::sound {

struct RidePart {
  std::uint32_t rate = 0;  // Hz
  std::string bytes;       // the data chunk's body
};

// The ride ids among the entry `names` of the "wheee" folder, sorted by
// byte order; names that are not UTF-8 give none.
std::vector<std::string> ride_ids(std::span<const std::string> names);

// None when the file can't be read, is no RIFF/WAVE file, its chunks run past
// the end before a "data" chunk, or no "data" chunk follows a "fmt " chunk
// with a rate other than 0. A data size past the end of the file yields the
// bytes up to the end.
std::optional<RidePart> load_ride_part(const std::filesystem::path& folder, std::string_view id,
                                       std::string_view part);

struct Ride {
  RidePart start;
  RidePart loop;
  RidePart end;
};

// Body of the thread "wheee": the start part, loop passes while `hold` is
// true (tested before each pass), then the end part, in writes of at most
// 8,192 bytes; a failed write ends it (a failed loop pass goes on to the end
// part). Returning closes the pipe, so `aplay` plays out and exits.
void wheee_player(zorl::OwnedFd input, Ride ride, std::shared_ptr<const std::atomic<bool>> hold);

}  // namespace gaitd::sound
