#pragma once
// The JSON-RPC 2.0 envelope shared by the daemon and its clients: the id of a
// call, requests, replies and errors, each read from one line of text and
// written back as compact JSON.
//
// Readers take one whole line (terminator removed) and give the record or one
// fault text ending with " at line L column C": syntax faults in the JSON
// reader's words, and the envelope's own rules ("missing field `method`",
// "duplicate field `method`", "invalid length 3, expected struct Request with
// 4 elements", "data did not match any variant of untagged enum Id",
// "invalid type: ..., expected struct Request", "trailing characters").
// Objects are read in text order; unknown members are skipped (they must be
// well-formed JSON). The array form holds every member in declared order.
//
// Writers give compact JSON in declared member order: `Request` leaves out an
// absent id and params; `Response` always writes the id (null when none) and
// only the result or error that is present; `Error` leaves out absent data.
// Values held inside are generic JSON values (members in name order).
//
// Plain data; pure functions; any thread.
#include <json/cursor.hpp>
#include <json/value.hpp>
#include <zorl/error.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace rpc {

// The standard codes.
inline constexpr std::int32_t kParseError = -32700;
inline constexpr std::int32_t kInvalidRequest = -32600;
inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInvalidParams = -32602;
inline constexpr std::int32_t kInternalError = -32603;

// The id of a call: an unsigned 64-bit integer or a text. A number never
// equals a text: 2 and "2" are different ids.
struct Id {
  std::variant<std::uint64_t, std::string> value;

  static Id number(std::uint64_t n) { return Id{n}; }
  static Id text(std::string t) { return Id{std::move(t)}; }

  // The value of an `id` member at the cursor: null gives no id; an unsigned
  // integer or a string gives the id; anything else is "data did not match any
  // variant of untagged enum Id", placed after the value and the white space
  // behind it.
  static zorl::Result<std::optional<Id>> read(json::Cursor& cursor);
  // The member's value: null, the integer, or the quoted text.
  static void write(std::string& out, const std::optional<Id>& id);
  static void write(std::string& out, const Id& id);
  static json::Value to_value(const std::optional<Id>& id);

  bool operator==(const Id&) const = default;
};

struct Error {
  std::int32_t code = 0;
  std::string message;
  std::optional<json::Value> data;

  // Reads an error object or three-element array from text.
  static zorl::Result<Error> read(std::string_view text);
  static Error invalid_request(std::string message);

  bool operator==(const Error&) const = default;
};

class Method;  // method.hpp

struct Request {
  std::string jsonrpc;   // any text is accepted; written as given
  std::optional<Id> id;  // none: a notification
  std::string method;
  std::optional<json::Value> params;  // null reads as none

  static zorl::Result<Request> read(std::string_view line);
  // A call: "2.0", the id, the method's name and its params (method.hpp).
  static Request for_call(Id id, const Method& method);
  // Compact JSON, no line terminator.
  std::string write() const;
  void write(std::string& out) const;

  bool operator==(const Request&) const = default;
};

struct Response {
  std::string jsonrpc = "2.0";
  std::optional<Id> id;
  std::optional<json::Value> result;
  std::optional<Error> error;

  static zorl::Result<Response> read(std::string_view line);
  std::string write() const;
  void write(std::string& out) const;

  static Response success(std::optional<Id> id, json::Value result);
  static Response failure(std::optional<Id> id, Error error);
  // A result that could not be turned into JSON becomes error -32603 with the
  // conversion's text.
  static Response from_serializable(std::optional<Id> id, zorl::Result<json::Value> result);
  static Response from_serializable(std::optional<Id> id, json::Value result) {
    return success(std::move(id), std::move(result));
  }
  // Any record with a `to_value(record)` found by argument lookup, returning a
  // json::Value or a zorl::Result<json::Value>.
  template <class Record>
  requires requires(const Record& r) { to_value(r); }
  static Response from_serializable(std::optional<Id> id, const Record& record) {
    return from_serializable(std::move(id), to_value(record));
  }

  bool operator==(const Response&) const = default;
};

}  // namespace rpc
