/*
 * Reads and writes JSON-RPC requests, responses, errors and ids as text. Requests and responses
 * are read by listing their members with pointers into a local record, which the streaming reader
 * fills from a cursor; finish then turns the outcome into a result. A request line is offered to
 * the compact reader first and goes through this general path only when that declines. Writers
 * append to the caller's string, so a whole line can be built in one buffer.
 */
#include <rpc/envelope.hpp>

#include <json/writer.hpp>
#include <rpc/request_readers.hpp>

#include "streamed_record.hpp"

namespace rpc {

namespace {

// Checks the step before the cursor's end, so an error inside the record is reported ahead of
// anything that follows it. The record is handed over only when both checks pass.
template <class T>
zorl::Result<T> finish(json::Cursor& cursor, detail::Step step, T&& record) {
  if (!step) return zorl::fail(std::move(step.error().text));
  if (auto end = cursor.finish(); !end) return std::unexpected(std::move(end.error()));
  return std::forward<T>(record);
}

void write_error(std::string& out, const Error& error) {
  out += "{\"code\":";
  json::append_signed(out, error.code);
  out += ",\"message\":";
  json::append_string(out, error.message);
  if (error.data) {
    out += ",\"data\":";
    json::write(out, *error.data);
  }
  out.push_back('}');
}

}  // namespace

zorl::Result<std::optional<Id>> Id::read(json::Cursor& cursor) {
  std::optional<Id> id;
  auto step = detail::read_optional_id(cursor, &id);
  if (!step) {
    // A placed error keeps its text. Otherwise peek_significant() runs first, so that
    // cursor.fault() words the error for the next significant byte.
    if (step.error().placed) return zorl::fail(std::move(step.error().text));
    cursor.peek_significant();
    return zorl::fail(cursor.fault(step.error().text));
  }
  return id;
}

void Id::write(std::string& out, const std::optional<Id>& id) {
  if (id) {
    write(out, *id);
  } else {
    out += "null";
  }
}

// Numbers go out bare and texts quoted, so the ids 7 and "7" stay distinct for the peer that has
// to match them.
void Id::write(std::string& out, const Id& id) {
  if (const auto* n = std::get_if<std::uint64_t>(&id.value)) {
    json::append_unsigned(out, *n);
  } else {
    json::append_string(out, std::get<std::string>(id.value));
  }
}

json::Value Id::to_value(const std::optional<Id>& id) {
  if (!id) return json::Value();
  if (const auto* n = std::get_if<std::uint64_t>(&id->value)) return json::Value(*n);
  return json::Value(std::get<std::string>(id->value));
}

zorl::Result<Error> Error::read(std::string_view text) {
  json::Cursor cursor(text);
  Error error;
  auto step = detail::read_error_record(cursor, error);
  return finish(cursor, std::move(step), std::move(error));
}

Error Error::invalid_request(std::string message) {
  return Error{kInvalidRequest, std::move(message), std::nullopt};
}

zorl::Result<Request> Request::read(std::string_view line) {
  // One return, so that the request is built where the caller receives it.
  zorl::Result<Request> request(std::in_place);
  // The compact reader may have filled some members before it declined, so the full read replaces
  // the whole result, not just the gaps. A blank after a colon, as in {"jsonrpc": "2.0"}, is
  // enough to take this second path; errors come only from there.
  if (!read_compact_request(line, *request)) request = read_request_in_full(line);
  return request;
}

zorl::Result<Request> read_request_in_full(std::string_view line) {
  json::Cursor cursor(line);
  Request request;
  // The entries point into `request`, so it must stay in place until read_streamed has returned;
  // it is moved out afterwards.
  const detail::StreamedField fields[] = {
      {"jsonrpc", true, detail::read_text, &request.jsonrpc},
      {"id", false, detail::read_optional_id, &request.id},
      {"method", true, detail::read_text, &request.method},
      {"params", false, detail::read_optional_value, &request.params},
  };
  auto step = detail::read_streamed(cursor, "Request", fields);
  return finish(cursor, std::move(step), std::move(request));
}

void Request::write(std::string& out) const {
  out += "{\"jsonrpc\":";
  json::append_string(out, jsonrpc);
  // Without an id the member is left out entirely, which is what makes the message a notification
  // in JSON-RPC.
  if (id) {
    out += ",\"id\":";
    Id::write(out, id);
  }
  out += ",\"method\":";
  json::append_string(out, method);
  if (params) {
    out += ",\"params\":";
    json::write(out, *params);
  }
  out.push_back('}');
}

std::string Request::write() const {
  std::string out;
  write(out);
  return out;
}

zorl::Result<Response> Response::read(std::string_view line) {
  json::Cursor cursor(line);
  Response response;
  // Drops any default text, so that what is in jsonrpc afterwards came from the line.
  response.jsonrpc.clear();
  const detail::StreamedField fields[] = {
      {"jsonrpc", true, detail::read_text, &response.jsonrpc},
      {"id", false, detail::read_optional_id, &response.id},
      {"result", false, detail::read_optional_value, &response.result},
      {"error", false, detail::read_optional_error, &response.error},
  };
  auto step = detail::read_streamed(cursor, "Response", fields);
  return finish(cursor, std::move(step), std::move(response));
}

void Response::write(std::string& out) const {
  out += "{\"jsonrpc\":";
  json::append_string(out, jsonrpc);
  // Unlike a request, a response always carries the member: an absent id is written as null.
  out += ",\"id\":";
  Id::write(out, id);
  if (result) {
    out += ",\"result\":";
    json::write(out, *result);
  }
  if (error) {
    out += ",\"error\":";
    write_error(out, *error);
  }
  out.push_back('}');
}

std::string Response::write() const {
  std::string out;
  write(out);
  return out;
}

Response Response::success(std::optional<Id> id, json::Value result) {
  return Response{"2.0", std::move(id), std::move(result), std::nullopt};
}

Response Response::failure(std::optional<Id> id, Error error) {
  return Response{"2.0", std::move(id), std::nullopt, std::move(error)};
}

// A result that could not be produced still answers the call: its error text goes out as an
// internal error under the same id.
Response Response::from_serializable(std::optional<Id> id, zorl::Result<json::Value> result) {
  if (!result) return failure(std::move(id), Error{kInternalError, result.error().text, {}});
  return success(std::move(id), std::move(*result));
}

}  // namespace rpc
