/*
 * Fetches one camera frame from the media socket, writes the picture to the output path and then
 * prints the frame's header as a line of text on stderr. save prefixes failures from either step
 * with "camera snapshot: ", and run_frame turns them into a ToolError.
 */
#include <gaitctl/camera_snapshot.hpp>
#include <gaitctl/commands/frame.hpp>
#include <rpc/record_text.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <span>

namespace gaitctl::frame {

namespace {

std::unexpected<std::string> snapshot_failure(std::string text) {
  return std::unexpected("camera snapshot: " + text);
}

// The whole buffer, or the system's text of the first failure.
std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error(errno));
  // write may take only part of the buffer, so the span shrinks by what was accepted until nothing
  // is left.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      // Kept before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(os_error(error));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace

std::expected<void, std::string> save(const std::filesystem::path& media_socket,
                                      const std::filesystem::path& output) {
  auto snapshot = request_frame(media_socket);
  if (!snapshot) return snapshot_failure(std::move(snapshot.error()));
  if (auto written = write_file(output, snapshot->picture); !written)
    return snapshot_failure(std::move(written.error()));
  // Reached only once the picture is on file, so a header line means the write succeeded.
  const std::string line = rpc::compact_text(snapshot->header) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return {};
}

}  // namespace gaitctl::frame

namespace gaitctl::commands {

ToolResult<void> run_frame(const Frame& command, const GlobalOptions& endpoints) {
  if (auto saved = frame::save(endpoints.media_socket, command.output); !saved)
    return std::unexpected(ToolError{std::move(saved.error()), kLocalFailure});
  return {};
}

}  // namespace gaitctl::commands
