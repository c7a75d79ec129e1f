#include "corvane/printer3d/print_commands.hpp"

#include "corvane/printer3d/prepare.hpp"
#include "corvane/printer3d/status_command.hpp"

namespace corvane::printer3d {
namespace {

Result<platform::Answer> json_answer(Result<nlohmann::json> value) {
  if (!value) return std::unexpected(value.error());
  return nlohmann::ordered_json(std::move(*value));
}

}  // namespace

Result<void> add_print_command(platform::Bridge& bridge, const PrintHost& host, std::string name,
                               PrintBody body) {
  return bridge.add(
      {std::move(name),
       {request_argument()},
       [host, body = std::move(body)](const platform::Invocation& call, platform::Reply reply) {
         // The window belongs to the UI thread: the caller is read here, once.
         host.spawn_blocking([host, body, reply = std::move(reply),
                              caller = Caller::of(*call.window),
                              request = read_request(call.args.at("request"))] {
           reply.finish(body(PrintCall{host, caller, request}));
         });
       }});
}

Result<void> add_print_commands(platform::Bridge& bridge, const PrintHost& host) {
  if (auto added = add_print_command(
          bridge, host, "printer_prepare",
          [](const PrintCall& call) { return json_answer(printer_prepare(call)); });
      !added)
    return added;
  return add_print_command(bridge, host, "printer_status", [](const PrintCall& call) {
    return json_answer(
        printer_status(*call.host.state, call.host.folders(), call.caller, call.request.scope));
  });
}

}  // namespace corvane::printer3d
