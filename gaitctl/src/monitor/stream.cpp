/*
 * Builds the requests that open a stream and takes in the lines that come back. `next_line` cuts
 * and checks one line of text, and `is_reply_to` and `as_notification` then tell an answer from a
 * pushed message by its id.
 */
#include <gaitctl/monitor/stream.hpp>

#include <fmt/format.h>
#include <json/value.hpp>
#include <zorl/utf8.hpp>

namespace gaitctl::monitor {
namespace {

// Bytewise, so no part of a multi-byte character is taken for a blank.
bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

rpc::Request subscribe_request(std::uint32_t hz) {
  json::Object params;
  // Zero means that no rate is asked for, and the parameter is left out altogether.
  if (hz != 0) params.insert_or_assign("hz", json::Value(hz));
  return rpc::Request{.jsonrpc = "2.0",
                      .id = rpc::Id::number(1),
                      .method = "robot.subscribe",
                      .params = json::Value(std::move(params))};
}

rpc::Request call_request(std::uint64_t id, std::string_view method) {
  return rpc::Request{.jsonrpc = "2.0",
                      .id = rpc::Id::number(id),
                      .method = std::string(method),
                      .params = json::Value(json::Object{})};
}

// Gives true with a line, false at the end of the stream. A blank line is true with `line` empty,
// so callers must not take emptiness for the end.
std::expected<bool, std::string> next_line(LineReader& reader, std::string& line) {
  line.clear();
  // Room for the longest line and its CR LF; a line not ended by then is too long.
  constexpr std::size_t limit = kMaxLineBytes + 2;
  auto got = reader.read_line(line, limit);
  if (!got) return std::unexpected(os_error(got.error()));
  if (*got == 0) return false;
  std::size_t text = line.size();
  if (text > 0 && line[text - 1] == '\n') --text;
  if (text > 0 && line[text - 1] == '\r') --text;
  // A line one byte too long that ends in a bare LF still fits `limit`, hence the test on the
  // length without its ending.
  if (text > kMaxLineBytes || (line.size() == limit && line.back() != '\n'))
    return std::unexpected(fmt::format("a line longer than {} bytes", kMaxLineBytes));
  if (!zorl::is_utf8(line)) return std::unexpected("stream did not contain valid UTF-8");
  while (!line.empty() && is_ascii_space(line.back())) line.pop_back();
  return true;
}

bool is_reply_to(const rpc::Response& reply, std::uint64_t id) {
  return reply.id && *reply.id == rpc::Id::number(id);
}

// Text that does not parse and a request carrying an id both give nothing.
std::optional<rpc::Request> as_notification(std::string_view line) {
  auto request = rpc::Request::read(line);
  if (!request || request->id) return std::nullopt;
  return std::move(*request);
}

}  // namespace gaitctl::monitor
