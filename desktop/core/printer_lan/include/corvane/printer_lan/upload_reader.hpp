#pragma once
// The printer's answers to a raw upload, read while the file is still going
// out: a strict HTTP/1.1 response reader with hard limits (a printer on the
// LAN is not trusted to behave) and its two judgements. The single request
// is judged: only status 200 with a JSON `code` of exactly 200 succeeds,
// anything else is one text. A range's answer is handed back as it is, and
// a refusal fires the range writer's stop signal as soon as it shows.
//
// Limits of one answer: 32,768 bytes of status and header lines (interim
// answers and chunked trailers included), 1,024 bytes per chunk-size line,
// 1 MiB of body after chunk decoding.
//
// Threads: a source and the reading belong to one thread at a time; the
// stop signal may be watched from any thread. Every text but the limit's
// asks the user to check on the device: the file may already be there.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/cancel_signal.hpp"
#include "corvane/error.hpp"

namespace corvane::printer_lan_upload {

inline constexpr const char* answer_invalid = "打印机上传响应无效，收件尚未确认，请在设备上核对";
inline constexpr const char* answer_interrupted = "打印机响应中断，收件尚未确认，请在设备上核对";

inline constexpr std::size_t head_budget = 32'768;
inline constexpr std::size_t chunk_line_budget = 1'024;
inline constexpr std::size_t body_limit = 1'048'576;

// The next bytes of the printer into `buffer`: how many (0 at the end of the
// stream), or why none can come.
using Fill = std::function<Result<std::size_t>(std::span<char> buffer)>;

// The read half of the connection behind an 8,192-byte buffer. A ranged
// upload reads all its answers through one source.
class BufferedSource {
 public:
  static constexpr std::size_t capacity = 8'192;
  explicit BufferedSource(Fill fill) : fill_(std::move(fill)), buffer_(capacity) {}

  // The bytes buffered, refilled once when none are: empty at the end of the stream.
  Result<std::string_view> available();
  void consume(std::size_t count) { start_ += count; }

 private:
  Fill fill_;
  std::vector<char> buffer_;
  std::size_t start_ = 0, end_ = 0;
};

struct Answer {
  std::uint16_t status = 0;
  std::string body;
};

enum class Mode { judged, per_range };

// One line up to its "\n", without the final "\r\n"; its bytes, newline
// included, are taken from `budget`.
Result<std::string> read_line(BufferedSource& source, std::size_t& budget);

// A header line's token name and its value trimmed of spaces and tabs.
Result<std::pair<std::string, std::string>> parse_header_line(std::string_view line);

// Exactly one final answer, after any interim ones. Judged: the answer of a
// printer that took the file, or why it did not (a status other than 200
// fails before its body is read). Per range: any complete answer; `refused`
// (one per range) fires once it is known not to be an acceptance.
Result<Answer> read_response(BufferedSource& source, Mode mode, CancelWriter* refused = nullptr);

// Status 200 and a JSON object whose `error_code` is the number zero.
bool range_accepted(const Answer& answer);

}  // namespace corvane::printer_lan_upload
