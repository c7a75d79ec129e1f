#include "corvane/computer/identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "corvane/descriptor.hpp"
#include "corvane/write_all.hpp"

namespace corvane::computer {
namespace {

constexpr std::string_view id_prefix = "windows-";
constexpr std::size_t id_size = 40;

Result<std::string> read_whole(const std::filesystem::path& file) {
  const Descriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return corvane::fail(journal_unsafe_error);
  std::string text;
  char buffer[256];
  ssize_t got;
  // More than an id's worth is already invalid; no need to read further.
  while ((got = read(fd.get(), buffer, sizeof buffer)) > 0 && text.size() <= id_size)
    text.append(buffer, std::size_t(got));
  if (got < 0) return corvane::fail(journal_unsafe_error);
  return text;
}

// A crash at any point leaves either no id file or a whole one, never a torn one.
Result<std::string> create_id(const std::filesystem::path& dir, const std::filesystem::path& file) {
  const auto made = provisional_computer_id();
  if (!made) return corvane::fail(journal_unsafe_error);
  const std::string& id = *made;
  const auto temporary = dir / ("computer-id." + id.substr(id_prefix.size(), 8) + ".part");
  Descriptor fd(
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return corvane::fail(journal_unsafe_error);
  const bool flushed = corvane::write_all(fd.get(), id) && fsync(fd.get()) == 0;
  const bool closed = fd.close();
  // Moved into place only when nothing stands at the id's path.
  if (!flushed || !closed ||
      renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
    unlink(temporary.c_str());
    return corvane::fail(journal_unsafe_error);
  }
  if (const Descriptor folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      folder.valid())
    fsync(folder.get());
  return id;
}

}  // namespace

Result<std::filesystem::path> log_dir(const platform::KnownFolders& folders) {
  auto data = folders.data_dir();
  if (!data) return corvane::fail(log_dir_unavailable);
  return *data / "computer-control";
}

bool valid_computer_id(std::string_view text) {
  if (text.size() != id_size || !text.starts_with(id_prefix)) return false;
  for (const char c : text.substr(id_prefix.size()))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

Result<std::string> ensure_computer_id(const std::filesystem::path& dir) {
  const auto file = dir / "computer-id";
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return create_id(dir, file);
  auto text = read_whole(file);
  if (!text) return text;
  if (!valid_computer_id(*text)) return corvane::fail(journal_unsafe_error);
  return text;
}

void prepare_identity(ComputerState& state, const platform::KnownFolders& folders) {
  const auto id = [&]() -> Result<std::string> {
    const auto dir = log_dir(folders);
    if (!dir) return std::unexpected(dir.error());
    std::error_code error;
    std::filesystem::create_directories(*dir, error);
    if (error) return corvane::fail(journal_unsafe_error);
    return ensure_computer_id(*dir);
  }();
  if (!id) {
    state.core.with([&](ControlRecord& record) { record.last_message = id.error().text; });
    return;
  }
  // Saved is set after the id, under its lock, so whoever sees it finds the id.
  state.computer_id.with([&](std::string& current) {
    current = *id;
    state.identity_saved.store(true);
  });
}

}  // namespace corvane::computer
