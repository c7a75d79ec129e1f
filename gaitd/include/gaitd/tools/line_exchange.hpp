#pragma once
// One request line and one reply line with the running daemon over its Unix
// socket: what every client subcommand of gaitd does on the wire.
//
// `LineExchange` connects, writes the request completely and reads the first
// reply line (up to "\n", a "\r" before it dropped, read 8,192 bytes at a
// time; the line may be longer). Each step waits at most until the deadline
// it is given, or for as long as it takes without one. Failures are values of
// a kind the caller renders in its own words: the deadline passed, the daemon
// closed the connection (before answering, or with the request unsent), or a
// system error with its text ("cannot connect to <path>: No such file or
// directory (os error 2)").
//
// `judge_reply` reads a reply line: its result, or why the reply fails: not
// JSON (the reader's message), an "error" member (its compact JSON), which
// wins over a result, or neither of the two ("missing result").
//
// One owner thread; blocking (poll) within the deadlines; nothing retried.
#include <json/value.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gaitd::exchange {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;  // none: wait as long as it takes

struct Failure {
  enum class Kind { timed_out, closed, system, invalid_reply, error_reply, missing_result };
  Kind kind;
  // The system's text, the reader's message, the compact error member or
  // "missing result"; empty for timed_out and closed.
  std::string text;

  bool operator==(const Failure&) const = default;
};

template <class T = void>
using Outcome = std::expected<T, Failure>;

// The request line of a call: {"id":1,"jsonrpc":"2.0","method":...,"params":...}
// and "\n", the members in ascending name order as the daemon's writer gives them.
std::string request_line(std::string_view method, const json::Value& params);

class LineExchange {
 public:
  LineExchange() = default;
  ~LineExchange();
  LineExchange(const LineExchange&) = delete;
  LineExchange& operator=(const LineExchange&) = delete;

  Outcome<> connect(const std::filesystem::path& socket, Deadline deadline);
  Outcome<> send(std::string_view bytes, Deadline deadline);
  Outcome<std::string> read_line(Deadline deadline);

 private:
  Outcome<> wait(short events, Deadline deadline) const;

  int fd_ = -1;
};

// Connect, send and read, all against one deadline.
Outcome<std::string> exchange_line(const std::filesystem::path& socket, std::string_view request,
                                   Deadline deadline);

// A reply line judged: the value of its "result". A failure to get the line
// comes back unchanged.
Outcome<json::Value> judge_reply(const Outcome<std::string>& line);

// A failure with its kind in words, for an exchange that ran against one
// deadline of `budget`: "timed out: no complete exchange within 5000 ms",
// `closed`, "invalid reply: <message>", "error reply: <compact JSON>", or the
// failure's own text.
std::string diagnostic(const Failure& failure, std::chrono::milliseconds budget,
                       std::string_view closed);

}  // namespace gaitd::exchange
