#pragma once
// The two readers behind `Request::read`. Most lines come in the shape every
// client writes: compact, the members jsonrpc, id, method and params in that
// order (id and params may be left out), jsonrpc, method and a text id in
// printable ASCII without escapes. The compact reader takes only that shape,
// in a fraction of the full reader's work, and declines every other line;
// the full reader takes any line, with the fault texts. Where the compact
// reader takes a line, both give the same request.
//
// Pure functions; any thread.
#include <rpc/envelope.hpp>

#include <string_view>

namespace rpc {

// True with the request in `out` when the line has the compact shape; false
// otherwise, `out` then holding no particular request.
bool read_compact_request(std::string_view line, Request& out);

zorl::Result<Request> read_request_in_full(std::string_view line);

}  // namespace rpc
