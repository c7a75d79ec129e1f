#include <gaitctl/commands/pad_file_probe.hpp>

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace gaitctl::pad {

namespace {

constexpr std::uint8_t kCannotWrite = 6;

}  // namespace

ToolResult<void> check_writable(const std::filesystem::path& file) {
  // A fixed probe name (the writer's own "toml.new") would truncate the copy
  // another writer may be saving at that moment, so the probe gets a name of
  // its own, created exclusively.
  std::string probe = file.string() + ".pad-probe-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    return std::unexpected(ToolError{
        fmt::format("cannot write {}: {}\ntry sudo — a policy change has to be recorded, not "
                    "just made",
                    file.string(), os_error(errno)),
        kCannotWrite});
  }
  ::close(fd);
  ::unlink(probe.c_str());  // a probe left behind harms nothing
  return {};
}

}  // namespace gaitctl::pad
