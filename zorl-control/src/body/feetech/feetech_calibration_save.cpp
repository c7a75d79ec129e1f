#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "gaitd_params/file_text.hpp"
#include "gaitd_params/params_write.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/bus_error.hpp"
#include "zorl_control/body/feetech/feetech_calibration.hpp"
#include "zorl_control/body/feetech/feetech_calibration_text.hpp"

namespace zorl_control::feetech {
namespace {

namespace fs = std::filesystem;
using gaitd_params::edit::sibling_path;

constexpr const char* kTarget = "zorl_control::feetech";

std::string os_text(int code) {
  return std::system_category().message(code);
}

// The operating system's error number; 0 when everything was written.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int sync_directory_of(const fs::path& target) {
  const fs::path dir = target.parent_path();
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Puts `bytes` at `target` through a temporary sibling that this call creates
// itself: an exclusive create never writes into a file or through a link that
// was already there. Whatever fails, the temporary goes, a stale one too.
zorl::Result<void> replace_file(const fs::path& target, std::string_view bytes) {
  const fs::path temporary = sibling_path(target, "toml.tmp." + std::to_string(::getpid()));
  int error = 0;
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
  } else {
    error = write_all(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error == 0) error = sync_directory_of(target);
    ::close(fd);  // the bytes are on storage or the save has failed: nothing left to lose
  }
  if (error == 0) return {};
  ::unlink(temporary.c_str());
  return zorl::fail("cannot save " + target.string() + ": " + os_text(error));
}

}  // namespace

zorl::Result<void> FeetechCalibration::save(const fs::path& path) const {
  if (auto valid = validate(); !valid)
    return zorl::fail(io::BusError::bus(valid.error().text).text());

  if (const fs::path dir = path.parent_path(); !dir.empty()) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return zorl::fail("cannot create " + dir.string() + ": " + error.message());
  }

  const std::string text = calibration_text(*this);
  const auto current = gaitd_params::read_file_bytes(path);
  if (current && *current == text) return {};
  // Only a file that is not there goes without a previous copy: replacing one
  // that could not be read would lose a measured calibration.
  if (!current && !current.error().not_found())
    return zorl::fail("cannot read " + path.string() + ": " + current.error().text);
  if (current) {
    if (auto kept = replace_file(sibling_path(path, "previous.toml"), *current); !kept) return kept;
  }

  if (auto replaced = replace_file(path, text); !replaced) return replaced;
  // The replaced file is the live calibration now; the saved copy only mirrors it.
  if (auto mirrored = replace_file(sibling_path(path, "saved.toml"), text); !mirrored) {
    zorl::log::warn(kTarget, "calibration saved without its saved copy",
                    {{"path", path.string()}, {"error", mirrored.error().text}});
  }
  return {};
}

}  // namespace zorl_control::feetech
