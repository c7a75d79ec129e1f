#pragma once
// The action journal of one account-device pair: a JSON-lines file in
// computer control's folder, flushed to disk after every line, so that what
// an action did is on disk before the program goes on. Two kinds of line,
// each a compact object with keys in ascending byte order and one LF:
// {"log":<entry>} records an entry, {"ack":"<entry id>"} says the relay has
// it. Opening resolves every request whose "started" entry has no later
// entry with an "unknown" entry: the action is never run again.
//
// Every failure is `journal_unsafe_error`; a damaged file is never repaired
// or deleted, so it keeps failing every open of its pair. An `Outbox` is
// used under its own lock (`Journal` in computer_state.hpp) by whoever holds
// it; the relay connection writes acknowledgement lines with `write_line`,
// `ack_line_len` and `truncate_and_sync` over the public members below,
// under that same lock.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/descriptor.hpp"
#include "corvane/error.hpp"

namespace corvane::computer {
// What the journal says when it cannot be kept safely; the computer id's failures share it.
inline constexpr const char* journal_unsafe_error = "电脑操作日志无法安全保存，操作已暂停";
}  // namespace corvane::computer

namespace corvane::computer::outbox {

inline constexpr std::uint64_t size_cap = 8'388'608;
// The cap of an entry that closes an outstanding request: room kept for it.
inline constexpr std::uint64_t closing_size_cap = 8'550'400;
inline constexpr std::size_t entry_limit = 2'048;
// What an outstanding request reserves beyond its "started" entry.
inline constexpr std::uint64_t closing_reserve = 512;
inline constexpr std::uint64_t unserialisable_reserve = 8'192;
inline constexpr const char* interrupted_message =
    "客户端曾中断，前一步结果未知；不会重放动作，请重新观察";

// The two system calls a line costs; a test replaces one to make it fail.
struct FileOps {
  std::function<bool(int fd, std::string_view bytes)> write_all;
  std::function<bool(int fd)> sync;  // to disk: fsync
};
FileOps system_file_ops();

struct Outbox {
  std::filesystem::path path;
  // Entry ids in the order their log lines were recorded, a repeated id
  // again; emptied with the file. The relay sends the recorded ones in it.
  std::deque<std::string> entry_order;
  std::map<std::string, std::uint64_t> outstanding;  // request id -> reserved bytes
  std::map<std::string, nlohmann::json> recorded;    // entry id -> its latest entry
  std::uint64_t bytes_in_file = 0;
  std::uint64_t reserved_ack_bytes = 0;  // `ack_line_len` of every recorded id
  Descriptor file;                       // read and append
  FileOps file_ops = system_file_ops();
};

// "<64 hex digits of SHA-256 of account, 0x00, device>.jsonl" in `dir`.
std::filesystem::path journal_path(const std::filesystem::path& dir, std::string_view account_id,
                                   std::string_view device_id);

// A fresh entry id: "log-" and 32 lower-case hexadecimal digits.
Result<std::string> new_entry_id();

// Creates `dir` with its missing parents, reads the pair's file (an absent
// one is created empty), empties it when everything in it was acknowledged,
// refuses more than `entry_limit` recorded entries or a file over
// `closing_size_cap` that still records some, and resolves interrupted
// requests. Lines appended by the resolution before a failure stay.
Result<Outbox> open(const std::filesystem::path& dir, std::string_view account_id,
                    std::string_view device_id, FileOps file_ops = system_file_ops());

// Appends {"log":entry}: the entry must be an object with a string `id`. A
// "started" entry with a string `requestId` makes that request outstanding;
// any other entry with it closes the request. Succeeds only once the line
// is flushed to disk; a failure changes nothing but what a partial write
// left in the file.
Result<void> append(Outbox& outbox, nlohmann::json entry);

// Writes `line` compactly with its LF when the file, the line and every
// outstanding reservation stay within `budget`; then flushes it.
Result<void> write_line(Outbox& outbox, const nlohmann::json& line, std::uint64_t budget);

// The bytes of {"ack":"<id>"} and its LF.
std::uint64_t ack_line_len(std::string_view entry_id);

// Empties the file at `path` and flushes that to disk.
Result<void> truncate_and_sync(const std::filesystem::path& path);

}  // namespace corvane::computer::outbox
