/*
 * Turns a daemon's reply into either a value or an error with an exit status.
 */
#include <gaitctl/reply.hpp>

#include <fmt/format.h>

namespace gaitctl {

// An error wins over a result; a reply with neither counts as success with a default value.
ToolResult<json::Value> into_result(const rpc::Response& reply) {
  if (reply.error)
    return std::unexpected(ToolError{reply.error->message, status_for_code(reply.error->code)});
  return reply.result ? *reply.result : json::Value();
}

ToolError unreadable_answer(std::string_view reader_text, std::string_view daemon) {
  return {fmt::format("cannot read the daemon's answer ({}). Are gaitctl and {} the same build?",
                      reader_text, daemon),
          kLocalFailure};
}

}  // namespace gaitctl
