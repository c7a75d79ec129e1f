#pragma once
// Putting envelopes on a connection: each line is formatted into one buffer
// (the JSON text and one "\n"), then handed to the socket until every byte is
// taken. A write that takes no bytes fails with "failed to write whole
// buffer"; other failures carry the system's text. Nothing is retried after a
// failure; the caller ends the connection.
//
// The *_line functions only format, for callers with a runtime of their own;
// the write_* functions block on a file descriptor (waiting for room when it
// is non-blocking). One writer per descriptor at a time.
#include <json/value.hpp>
#include <rpc/envelope.hpp>
#include <zorl/error.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace rpc {

std::string response_line(const Response& response);
// {"jsonrpc":"2.0","id":<id>,"result":<value>}
std::string result_line(const Id& id, const json::Value& result);
// The same with the result already written as JSON text, and the response
// line of `response`, each appended to `out`, so that a caller reusing its
// buffer makes no heap call.
void append_result_line(std::string& out, const Id& id, std::string_view result);
void append_response_line(std::string& out, const Response& response);
std::string request_line(const Request& request);
std::string value_line(const json::Value& value);

zorl::Result<void> write_line(int fd, std::string_view line);
// The same, failing with the system's error number (0: the descriptor took
// no bytes), for callers that word the failure themselves.
std::expected<void, int> write_all(int fd, std::string_view bytes);

zorl::Result<void> write_response(int fd, const Response& response);
zorl::Result<void> write_result(int fd, const Id& id, const json::Value& result);
zorl::Result<void> write_request(int fd, const Request& request);
zorl::Result<void> write_value(int fd, const json::Value& value);

}  // namespace rpc
