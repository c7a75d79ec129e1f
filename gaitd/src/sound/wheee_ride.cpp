/*
 * Finds, loads and plays rides made of three WAV files, each named by a part and an id. ride_ids
 * gets the ids from the start files' names, load_ride_part turns one file into a sample rate and
 * its sample bytes, and wheee_player writes the start, repeats the loop while the hold flag is
 * set, then writes the end. The player works from bytes already in memory and reads no files.
 */
#include "gaitd/sound/wheee_ride.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "gaitd/sound/paced_pipe.hpp"
#include "zorl/utf8.hpp"

namespace gaitd::sound {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view START_PREFIX = "wheee_start_";
constexpr std::string_view WAV_SUFFIX = ".wav";
constexpr std::size_t MAX_WRITE = 8192;
constexpr double MAX_AHEAD_S = 0.25;

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::uint32_t le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Walks the RIFF chunks from byte 12 and returns the first data chunk that follows a fmt chunk
// with a nonzero rate. With a 16-byte fmt chunk at 12, the rate is read at 24 and the next header
// is at 36.
std::optional<RidePart> parse_wav(std::string_view file) {
  if (file.size() < 20 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE") {
    return std::nullopt;
  }
  std::uint32_t rate = 0;
  std::size_t header = 12;
  while (header + 8 <= file.size()) {
    const std::string_view id = file.substr(header, 4);
    const std::uint64_t size = le32(file, header + 4);
    const std::size_t body = header + 8;
    if (id == "fmt " && body + 8 <= file.size()) rate = le32(file, body + 4);
    // A declared size beyond the end of the file is cut there by substr.
    if (id == "data" && rate != 0) return RidePart{rate, std::string(file.substr(body, size))};
    // Chunks are padded to an even length, so a size of 5 advances 6 bytes.
    const std::uint64_t next = body + size + (size % 2);
    if (next > file.size()) break;
    header = static_cast<std::size_t>(next);
  }
  return std::nullopt;
}

bool write_part(PacedPipe& pipe, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += MAX_WRITE) {
    if (!paced_write(pipe, bytes.substr(at, MAX_WRITE))) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ride_ids(std::span<const std::string> names) {
  std::vector<std::string> ids;
  for (const std::string& name : names) {
    if (!zorl::is_utf8(name)) continue;
    // The length test keeps the subtraction below from wrapping: "wheee_start_a1.wav" has 18
    // characters, and 18 - 12 - 4 leaves the two of "a1".
    if (name.size() >= START_PREFIX.size() + WAV_SUFFIX.size() && name.starts_with(START_PREFIX) &&
        name.ends_with(WAV_SUFFIX)) {
      ids.push_back(
          name.substr(START_PREFIX.size(), name.size() - START_PREFIX.size() - WAV_SUFFIX.size()));
    }
  }
  std::ranges::sort(ids);
  return ids;
}

std::optional<RidePart> load_ride_part(const fs::path& folder, std::string_view id,
                                       std::string_view part) {
  const auto file =
      read_whole(folder / ("wheee_" + std::string(part) + "_" + std::string(id) + ".wav"));
  if (!file) return std::nullopt;
  return parse_wav(*file);
}

void wheee_player(zorl::OwnedFd input, Ride ride, std::shared_ptr<const std::atomic<bool>> hold) {
  block_pipe_signal();

  PacedPipe pipe(input.get(), ride.start.rate, MAX_AHEAD_S);
  if (!write_part(pipe, ride.start.bytes)) return;
  // The flag is read only between passes, so after a release the current loop still plays to its
  // end.
  while (hold->load(std::memory_order_acquire)) {
    if (!write_part(pipe, ride.loop.bytes)) break;
  }
  write_part(pipe, ride.end.bytes);
}

}  // namespace gaitd::sound
