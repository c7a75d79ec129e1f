#pragma once
// What the monitor's connections share: the robot-state subscription (id 1,
// no hello, `hz` left out when 0) and reading a stream line by line.
//
// Blocking; the thread that owns the connection.
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/line_reader.hpp>
#include <gaitctl/tool_error.hpp>
#include <rpc/envelope.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace gaitctl::monitor {

// {"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{"hz":10}}
rpc::Request subscribe_request(std::uint32_t hz);

// A call with its own id and empty params.
rpc::Request call_request(std::uint64_t id, std::string_view method);

// The longest line the daemons take or write, line break left out.
inline constexpr std::size_t kMaxLineBytes = 65'536;

// The next line, trailing white space removed, into `line`; nothing at the
// end of the stream. A read failure, a line that is not UTF-8 or one longer
// than `kMaxLineBytes` gives the error's text ("Connection reset by peer (os
// error 104)", "stream did not contain valid UTF-8", "a line longer than
// 65536 bytes"); the stream is then no use any more.
std::expected<bool, std::string> next_line(LineReader& reader, std::string& line);

// A reply with a numeric id equal to `id` (a text id never matches).
bool is_reply_to(const rpc::Response& reply, std::uint64_t id);

// The line as a notification (a request without id), else nothing.
std::optional<rpc::Request> as_notification(std::string_view line);

}  // namespace gaitctl::monitor
