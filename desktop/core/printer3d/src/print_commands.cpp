/*
 * Registers the printer commands on the bridge and carries each call from the UI thread to a
 * blocking worker. add_print_command wraps a body so that caller and request are captured first
 * and the body then runs on the worker, which finishes the reply. The small answer adapters bring
 * the differing result types of the command functions to the one type a body returns. data_folder
 * and model_folder give those functions their directories from the host's known folders.
 */
#include "corvane/printer3d/print_commands.hpp"

#include "corvane/printer3d/capabilities.hpp"
#include "corvane/printer3d/configure.hpp"
#include "corvane/printer3d/export.hpp"
#include "corvane/printer3d/painting.hpp"
#include "corvane/printer3d/prepare.hpp"
#include "corvane/printer3d/slicing.hpp"
#include "corvane/printer3d/status_command.hpp"
#include "corvane/printer3d/task_store.hpp"

namespace corvane::printer3d {
namespace {

// nlohmann::json keeps object keys sorted, so the ordered copy made here lists them in sorted
// order, not in the order they were set.
Result<platform::Answer> json_answer(Result<nlohmann::json> value) {
  if (!value) return std::unexpected(value.error());
  return nlohmann::ordered_json(std::move(*value));
}

// The value is ordered already and keeps the order in which its keys were inserted.
Result<platform::Answer> record_answer(Result<nlohmann::ordered_json> value) {
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

Result<platform::Answer> bytes_answer(Result<std::vector<std::uint8_t>> bytes) {
  if (!bytes) return std::unexpected(bytes.error());
  return std::move(*bytes);
}

}  // namespace

Result<std::filesystem::path> data_folder(const PrintHost& host) {
  const auto* folders = host.folders();
  if (!folders) return corvane::fail(data_dir_unknown);
  return data_dir(*folders);
}

// Not a plain lookup: model_dir validates the scope and creates the folder when it does not exist
// yet.
Result<std::filesystem::path> model_folder(const PrintCall& call) {
  const auto* folders = call.host.folders();
  if (!folders) return corvane::fail(data_dir_unknown);
  return model_dir(*folders, call.request.scope);
}

Result<void> add_print_command(platform::Bridge& bridge, const PrintHost& host, std::string name,
                               PrintBody body) {
  // The handler may be called many times, so it copies host and body into each worker task; the
  // reply belongs to one call and is moved.
  platform::Command command{
      std::move(name),
      {request_argument()},
      [host, body = std::move(body)](const platform::Invocation& call, platform::Reply reply) {
        // The window belongs to the UI thread: the caller is read here, once.
        host.spawn_blocking([host, body, reply = std::move(reply),
                             caller = Caller::of(*call.window),
                             request = read_request(call.args.at("request"))] {
          reply.finish(body(PrintCall{host, caller, request}));
        });
      }};
  // A host with its own add_command takes the command in place of the bridge. Only one branch
  // runs, so the command is moved once.
  return host.add_command ? host.add_command(std::move(command)) : bridge.add(std::move(command));
}

Result<void> add_print_commands(platform::Bridge& bridge, const PrintHost& host) {
  const std::pair<const char*, PrintBody> commands[] = {
      {"printer_capabilities",
       [](const PrintCall& call) { return record_answer(printer_capabilities(call)); }},
      {"printer_configure",
       [](const PrintCall& call) { return record_answer(printer_configure(call)); }},
      {"printer_prepare", [](const PrintCall& call) { return json_answer(printer_prepare(call)); }},
      {"printer_status",
       [](const PrintCall& call) {
         return json_answer(printer_status(*call.host.state, call.host.folders(), call.caller,
                                           call.request.scope));
       }},
      {"printer_painting",
       [](const PrintCall& call) { return json_answer(printer_painting(call)); }},
      {"printer_save_painting",
       [](const PrintCall& call) { return json_answer(printer_save_painting(call)); }},
      {"printer_asset", [](const PrintCall& call) { return bytes_answer(printer_asset(call)); }},
      {"printer_slice", [](const PrintCall& call) { return json_answer(printer_slice(call)); }},
      {"printer_export", [](const PrintCall& call) { return record_answer(printer_export(call)); }},
  };
  // Stops at the first refusal and returns it; commands added before it are not taken back here.
  for (const auto& [name, body] : commands)
    if (auto added = add_print_command(bridge, host, name, body); !added) return added;
  return {};
}

}  // namespace corvane::printer3d
