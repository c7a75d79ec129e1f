#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "corvane/descriptor.hpp"
#include "corvane/json_text.hpp"
#include "corvane/printer3d/task_store.hpp"
#include "corvane/write_all.hpp"

namespace corvane::printer3d {
namespace {

// Reads to the end, never more than `limit` + 1 bytes; nothing on a read error.
std::optional<std::string> read_up_to(int fd, std::uintmax_t limit) {
  std::string text;
  char buffer[64 * 1024];
  while (text.size() <= limit) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, std::size_t(got));
  }
  return text;
}

bool sync_folder(const std::filesystem::path& folder) {
  const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

}  // namespace

Result<nlohmann::json> read_json_file(const std::filesystem::path& path) {
  // Not blocking on the open: a pipe planted at the name must not hang the reader.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return corvane::fail(file_not_ready);
  struct stat metadata {};
  if (::fstat(fd.get(), &metadata) != 0 || !S_ISREG(metadata.st_mode))
    return corvane::fail(file_unreadable);
  if (std::uintmax_t(metadata.st_size) > json_file_limit) return corvane::fail(file_too_large);
  const auto text = read_up_to(fd.get(), json_file_limit);
  if (!text) return corvane::fail(file_unreadable);
  // A file that grew after its size was judged is still held to the limit.
  if (text->size() > json_file_limit) return corvane::fail(file_too_large);
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded()) return corvane::fail(file_damaged);
  return value;
}

Result<void> write_json_atomic(const std::filesystem::path& path, const nlohmann::json& value) {
  const auto text = json_text(value);
  if (!text) return corvane::fail(file_not_saved);
  auto temporary = path;
  temporary.replace_extension("json.tmp");
  Descriptor fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return corvane::fail(file_not_written);
  const bool flushed = write_all(fd.get(), *text) && ::fsync(fd.get()) == 0;
  if (!fd.close() || !flushed) return corvane::fail(file_not_written);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return corvane::fail(file_not_saved);
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (!sync_folder(folder)) return corvane::fail(file_not_saved);
  return {};
}

}  // namespace corvane::printer3d
