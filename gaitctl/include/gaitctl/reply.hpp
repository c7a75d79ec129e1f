#pragma once
// Turning a daemon's reply into what a command needs.
//
// `into_result`: the result value (null when there is none), or the daemon's
// error as a ToolError with its message alone and the status of the code
// table; an error wins over a result.
// `parse_result<T>`: the value read as T, or "cannot read the daemon's
// answer (<reader's text>). Are gaitctl and <daemon> the same build?",
// status 1.
// `result_as<T>`: the reply's result (absent counts as null) read as T,
// leaving the reply untouched; the reader's text on failure.
//
// Pure; any thread.
#include <gaitctl/tool_error.hpp>
#include <json/reader.hpp>
#include <json/value.hpp>
#include <rpc/envelope.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace gaitctl {

ToolResult<json::Value> into_result(const rpc::Response& reply);

ToolError unreadable_answer(std::string_view reader_text, std::string_view daemon);

template <class T>
ToolResult<T> parse_result(const json::Value& result, std::string_view daemon) {
  auto record = json::read_value<T>(result);
  if (!record) return std::unexpected(unreadable_answer(record.error().text, daemon));
  return std::move(*record);
}

template <class T>
std::expected<T, std::string> result_as(const rpc::Response& reply) {
  auto record = json::read_value<T>(reply.result ? *reply.result : json::Value());
  if (!record) return std::unexpected(std::move(record.error().text));
  return std::move(*record);
}

}  // namespace gaitctl
