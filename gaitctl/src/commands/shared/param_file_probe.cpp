/*
 * Tests whether a policy change could be recorded by creating a temporary sibling of the parameter
 * file and removing it at once; the file itself is not opened.
 */
#include <gaitctl/commands/shared/param_file_probe.hpp>
#include <gaitd_params/params_write.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace gaitctl::policy {

namespace {

constexpr std::uint8_t kCannotWrite = 6;

}  // namespace

ToolResult<void> check_writable(const std::filesystem::path& file) {
  std::string probe = gaitd_params::edit::sibling_path(file, "toml.probe-XXXXXX").string();
  // Replaces the six X characters in probe with the name it chose, which unlink needs afterwards.
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(ToolError{
        fmt::format("cannot write {}: {}\ntry sudo — a policy change has to be recorded, not just "
                    "made",
                    file.string(), os_error(errno)),
        kCannotWrite});
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

}  // namespace gaitctl::policy
