#include "corvane/update/h5_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>

#include "corvane/json_text.hpp"
#include "corvane/update/json_field.hpp"
#include "corvane/update/record_file.hpp"

#ifndef CORVANE_H5_MANIFEST_URL
#error "the build sets the official bundle manifest location"
#endif

namespace corvane::update::h5_bundle {

const std::string_view OFFICIAL_MANIFEST_URL = CORVANE_H5_MANIFEST_URL;

namespace {

// Up to `limit` bytes; a read the system interrupts is tried again.
std::optional<std::string> state_read_at_most(int fd, std::size_t limit) {
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t piece = read(fd, bytes.data() + got, limit - got);
    if (piece < 0 && errno == EINTR) continue;
    if (piece < 0) return std::nullopt;
    if (piece == 0) break;
    got += std::size_t(piece);
  }
  bytes.resize(got);
  return bytes;
}

std::optional<State> state_from_text(std::string_view text) {
  // The parser would skip a byte-order mark; the record has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  const auto read = json_object_without_repeats(text);
  if (!read) return std::nullopt;
  const auto& value = *read;
  State state;
  for (const auto& [key, member] : value.items()) {
    const bool fits = key == "active"             ? take_field(member, state.active)
                      : key == "previous"         ? take_field(member, state.previous)
                      : key == "prepared"         ? take_field(member, state.prepared)
                      : key == "scheduled"        ? take_field(member, state.scheduled)
                      : key == "trial"            ? take_field(member, state.trial)
                      : key == "max_version"      ? take_field(member, state.max_version)
                      : key == "prepared_version" ? take_field(member, state.prepared_version)
                      : key == "message"          ? take_field(member, state.message)
                                                  : true;
    if (!fits) return std::nullopt;
  }
  return state;
}

nlohmann::ordered_json state_record(const State& state) {
  return {{"active", state.active},
          {"previous", state.previous},
          {"prepared", state.prepared},
          {"scheduled", state.scheduled},
          {"trial", state.trial},
          {"max_version", state.max_version},
          {"prepared_version", state.prepared_version},
          {"message", state.message}};
}

}  // namespace

Result<std::filesystem::path> bundle_dir(const platform::KnownFolders& folders) {
  const auto data = folders.data_dir();
  if (!data) return corvane::fail(storage_unavailable);
  auto dir = *data / "h5-bundles";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return corvane::fail(storage_unavailable);
  return dir;
}

Result<State> load_state(const platform::KnownFolders& folders) {
  const auto dir = bundle_dir(folders);
  if (!dir) return std::unexpected(dir.error());
  const auto file = *dir / "state.json";
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return State{};
  // Not held up by a pipe standing at the name.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return corvane::fail(state_file_unavailable);
  const auto text = [&]() -> Result<std::string> {
    if (fstat(fd, &info) != 0) return corvane::fail(state_metadata_unavailable);
    if (info.st_size > off_t(state_size_limit)) return corvane::fail(state_too_large);
    // One byte more than allowed tells a file that grew meanwhile.
    auto bytes = state_read_at_most(fd, state_size_limit + 1);
    if (!bytes) return corvane::fail(state_read_failed);
    if (bytes->size() > state_size_limit) return corvane::fail(state_too_large);
    return std::move(*bytes);
  }();
  close(fd);
  if (!text) return std::unexpected(text.error());
  auto state = state_from_text(*text);
  if (!state) return corvane::fail(state_corrupt);
  return std::move(*state);
}

Result<void> save_state(const platform::KnownFolders& folders, const State& state) {
  const auto dir = bundle_dir(folders);
  if (!dir) return std::unexpected(dir.error());
  return write_record(*dir / "state.json", state_record(state));
}

nlohmann::ordered_json status_value(std::string_view manifest_url,
                                    const platform::KnownFolders* folders) {
  if (manifest_url.empty())
    return {{"enabled", false}, {"phase", "disabled"}, {"version", ""}, {"message", ""}};
  const auto state =
      folders ? load_state(*folders) : Result<State>(corvane::fail(storage_unavailable));
  if (!state)
    return {
        {"enabled", true}, {"phase", "error"}, {"version", ""}, {"message", state.error().text}};
  const auto [phase, version] = !state->active.empty() && state->trial
                                    ? std::pair("trial", state->max_version)
                                : !state->prepared.empty() && state->prepared != state->active
                                    ? std::pair("prepared", state->prepared_version)
                                : !state->active.empty() ? std::pair("active", state->max_version)
                                                         : std::pair("idle", std::string());
  return {{"enabled", true}, {"phase", phase}, {"version", version}, {"message", state->message}};
}

}  // namespace corvane::update::h5_bundle
