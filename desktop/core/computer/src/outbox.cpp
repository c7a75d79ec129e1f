#include "corvane/computer/outbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <numeric>
#include <optional>

#include "corvane/computer/lifecycle.hpp"
#include "corvane/hex.hpp"
#include "corvane/json_member.hpp"
#include "corvane/json_text.hpp"
#include "corvane/sha256.hpp"
#include "corvane/utf8.hpp"
#include "corvane/write_all.hpp"

namespace corvane::computer::outbox {
namespace {

std::unexpected<Error> unsafe() {
  return corvane::fail(journal_unsafe_error);
}

// What reading a journal file finds, before any of it is trusted.
struct Replay {
  std::deque<std::string> entry_order;
  std::map<std::string, nlohmann::json> recorded;
  std::map<std::string, nlohmann::json> started;  // request id -> its latest "started" entry
};

bool is_started(const nlohmann::json& entry) {
  const auto status = entry.find("status");
  return status != entry.end() && status->is_string() && *status == "started";
}

// One line without its LF (and the CR before it): false when it is damaged.
bool replay_line(std::string_view line, Replay& replay) {
  if (!utf8::valid(line)) return false;
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto value = nlohmann::json::parse(line, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return false;
  if (const auto log = value.find("log"); log != value.end()) {
    if (!log->is_object()) return false;
    const auto id = string_member(*log, "id");
    if (!id) return false;
    replay.recorded.insert_or_assign(*id, *log);
    replay.entry_order.push_back(*id);
    if (const auto request = string_member(*log, "requestId")) {
      if (is_started(*log))
        replay.started.insert_or_assign(*request, *log);
      else
        replay.started.erase(*request);
    }
    return true;
  }
  const auto ack = string_member(value, "ack");
  if (!ack) return false;
  replay.recorded.erase(*ack);
  return true;
}

Result<Replay> read_journal(const std::filesystem::path& path) {
  Replay replay;
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return unsafe();
  std::string pending;
  char buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unsafe();
    if (got == 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      if (!replay_line(std::string_view(pending).substr(start, end - start), replay))
        return unsafe();
    pending.erase(0, start);
  }
  // A last line without its LF is still a line; a cut-off one fails as JSON.
  if (!pending.empty() && !replay_line(pending, replay)) return unsafe();
  return replay;
}

std::uint64_t reservation_of(const nlohmann::json& started) {
  const auto text = json_text(started);
  return text ? text->size() + closing_reserve : unserialisable_reserve;
}

std::uint64_t outstanding_bytes(const Outbox& outbox) {
  return std::accumulate(outbox.outstanding.begin(), outbox.outstanding.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const auto& entry) { return sum + entry.second; });
}

Result<void> resolve_interrupted(Outbox& outbox,
                                 const std::map<std::string, nlohmann::json>& started) {
  for (const auto& [request, entry] : started) {
    auto id = new_entry_id();
    if (!id) return std::unexpected(id.error());
    nlohmann::json resolution = entry;
    resolution["id"] = std::move(*id);
    resolution["status"] = "unknown";
    resolution["at"] = now_unix_ms();
    resolution["message"] = interrupted_message;
    if (auto appended = append(outbox, std::move(resolution)); !appended) return appended;
  }
  return {};
}

}  // namespace

FileOps system_file_ops() {
  return {[](int fd, std::string_view bytes) { return corvane::write_all(fd, bytes); },
          [](int fd) { return ::fsync(fd) == 0; }};
}

std::filesystem::path journal_path(const std::filesystem::path& dir, std::string_view account_id,
                                   std::string_view device_id) {
  std::string pair(account_id);
  pair.push_back('\0');
  pair.append(device_id);
  return dir / (sha256_hex(pair) + ".jsonl");
}

Result<std::string> new_entry_id() {
  return prefixed_random_hex_128("log-");
}

std::uint64_t ack_line_len(std::string_view entry_id) {
  // Never throws: an id that is not UTF-8 fails later, when its line is written.
  const nlohmann::json line{{"ack", entry_id}};
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() + 1;
}

Result<void> truncate_and_sync(const std::filesystem::path& path) {
  const Descriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 || ::fsync(file.get()) != 0) return unsafe();
  return {};
}

Result<Outbox> open(const std::filesystem::path& dir, std::string_view account_id,
                    std::string_view device_id, FileOps file_ops) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return unsafe();
  const auto path = journal_path(dir, account_id, device_id);

  Replay replay;
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0) {
    auto read = read_journal(path);
    if (!read) return std::unexpected(read.error());
    replay = std::move(*read);
  }

  Descriptor file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) return unsafe();
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (size > 0) {
    if (replay.recorded.empty() && replay.started.empty()) {
      if (auto emptied = truncate_and_sync(path); !emptied) return std::unexpected(emptied.error());
      replay.entry_order.clear();
      size = 0;
    } else if (size > closing_size_cap) {
      return unsafe();
    }
  }
  if (replay.recorded.size() > entry_limit) return unsafe();

  Outbox outbox;
  outbox.path = path;
  outbox.entry_order = std::move(replay.entry_order);
  for (const auto& [id, entry] : replay.recorded) outbox.reserved_ack_bytes += ack_line_len(id);
  outbox.recorded = std::move(replay.recorded);
  for (const auto& [request, entry] : replay.started)
    outbox.outstanding.emplace(request, reservation_of(entry));
  outbox.bytes_in_file = size;
  outbox.file = std::move(file);
  outbox.file_ops = std::move(file_ops);
  if (auto resolved = resolve_interrupted(outbox, replay.started); !resolved)
    return std::unexpected(resolved.error());
  return outbox;
}

Result<void> append(Outbox& outbox, nlohmann::json entry) {
  if (!entry.is_object()) return unsafe();
  const auto id = string_member(entry, "id");
  if (!id) return unsafe();
  const auto request = string_member(entry, "requestId");

  std::optional<std::uint64_t> earlier;  // the request's reservation before this call
  std::uint64_t cap = size_cap;
  const auto restore = [&] {
    if (!request) return;
    outbox.outstanding.erase(*request);
    if (earlier) outbox.outstanding.emplace(*request, *earlier);
  };
  if (request) {
    if (const auto found = outbox.outstanding.find(*request); found != outbox.outstanding.end()) {
      earlier = found->second;
      outbox.outstanding.erase(found);
    }
    if (is_started(entry)) {
      const auto text = json_text(entry);
      if (!text) {
        restore();
        return unsafe();
      }
      outbox.outstanding.emplace(*request, text->size() + closing_reserve);
    } else if (earlier) {
      cap = closing_size_cap;
    }
  }

  const std::uint64_t ack_bytes = outbox.recorded.contains(*id) ? 0 : ack_line_len(*id);
  if (outbox.outstanding.size() + outbox.recorded.size() >= entry_limit) {
    restore();
    return unsafe();
  }
  const std::uint64_t kept = outbox.reserved_ack_bytes + ack_bytes;
  const std::uint64_t budget = kept > cap ? 0 : cap - kept;
  const nlohmann::json line{{"log", entry}};
  if (auto written = write_line(outbox, line, budget); !written) {
    restore();
    return written;
  }
  outbox.reserved_ack_bytes += ack_bytes;
  outbox.entry_order.push_back(*id);
  outbox.recorded.insert_or_assign(*id, std::move(entry));
  return {};
}

Result<void> write_line(Outbox& outbox, const nlohmann::json& line, std::uint64_t budget) {
  auto text = json_text(line);
  if (!text) return unsafe();
  text->push_back('\n');
  const std::uint64_t new_size = outbox.bytes_in_file + text->size();
  if (budget < new_size + outstanding_bytes(outbox)) return unsafe();
  if (!outbox.file_ops.write_all(outbox.file.get(), *text) ||
      !outbox.file_ops.sync(outbox.file.get()))
    return unsafe();
  outbox.bytes_in_file = new_size;
  return {};
}

}  // namespace corvane::computer::outbox
