#include "gaitd_params/params_write.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "gaitd_params/file_text.hpp"
#include "gaitd_params/params.hpp"
#include "zorl/safe_write.hpp"

namespace gaitd_params::edit {
namespace {

// A file that exists keeps its permission bits exactly, whatever the umask; a
// new one gets 0666 reduced by the umask.
zorl::FileMode mode_for(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return {static_cast<mode_t>(st.st_mode & 07777), false};
  return {0666, true};
}

}  // namespace

std::filesystem::path sibling_path(const std::filesystem::path& path, std::string_view extension) {
  std::filesystem::path sibling = path;
  sibling.replace_extension(extension);
  return sibling;
}

std::string write_error(const std::filesystem::path& path, std::error_code error) {
  if (error == std::errc::permission_denied)
    return "cannot write " + path.string() +
           ": permission denied — it is root-owned, so this needs sudo";
  return "cannot write " + path.string() + ": " + error.message();
}

zorl::Result<void> write_validated(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path copy = sibling_path(path, "toml.new");
  const zorl::FileMode mode = mode_for(path);
  if (auto written = zorl::write_synced_file(copy, bytes, mode); !written)
    return zorl::fail(write_error(copy, written.error()));

  if (auto loaded = load(copy, true); !loaded) {
    ::unlink(copy.c_str());
    return zorl::fail("refusing to write a config gaitd would reject: " + loaded.error().text());
  }

  // Only a file that is not there goes without a backup: one that cannot be
  // read must not be replaced with its contents lost.
  auto current = read_file_bytes(path);
  if (!current && !current.error().not_found()) {
    ::unlink(copy.c_str());
    return zorl::fail("cannot read " + path.string() + ": " + current.error().text);
  }
  if (current) {
    if (*current == bytes) {
      ::unlink(copy.c_str());
      return {};
    }
    const std::filesystem::path backup = sibling_path(path, "previous.toml");
    const std::filesystem::path backup_copy = sibling_path(path, "previous.toml.new");
    if (auto written = zorl::write_synced_file(backup_copy, *current, mode); !written)
      return zorl::fail(write_error(backup_copy, written.error()));
    if (auto renamed = zorl::rename_file(backup_copy, backup); !renamed)
      return zorl::fail(write_error(backup, renamed.error()));
  }

  if (auto renamed = zorl::rename_file(copy, path); !renamed)
    return zorl::fail(write_error(path, renamed.error()));
  // The renames are done; a failure to flush them loses nothing a reader sees.
  (void)zorl::sync_directory_of(path);
  return {};
}

}  // namespace gaitd_params::edit
