/*
 * Carries calls from a page to named commands. Bridge::call checks the invoke key, the permission,
 * the command name and the arguments, in that order, and runs the handler only when all pass; the
 * first failure rejects the Reply with a text. Arguments are matched against ArgSpec lists, which
 * can nest, so a handler can rely on the kinds it declared. A command must be registered through
 * add before it can be called, and a handler may keep its Reply and answer after call has
 * returned.
 */
#include "corvane/platform/bridge.hpp"

#include "corvane/secret_equal.hpp"

namespace corvane::platform {
namespace {

bool fits(ArgKind kind, const nlohmann::json& value) {
  switch (kind) {
    case ArgKind::string:
      return value.is_string();
    case ArgKind::boolean:
      return value.is_boolean();
    case ArgKind::number:
      return value.is_number();
    // Goes by how the number is stored: a parsed 3 is unsigned, but a json built from the C++ int
    // 3 is signed and does not fit.
    case ArgKind::unsigned_number:
      return value.is_number_unsigned();
    case ArgKind::object:
      return value.is_object();
    case ArgKind::array:
      return value.is_array();
    case ArgKind::any:
      return true;
  }
  return false;
}

const char* expected(ArgKind kind) {
  switch (kind) {
    case ArgKind::string:
      return "a string";
    case ArgKind::boolean:
      return "a boolean";
    case ArgKind::number:
      return "a number";
    case ArgKind::unsigned_number:
      return "an unsigned integer";
    case ArgKind::object:
      return "a map";
    case ArgKind::array:
      return "a sequence";
    case ArgKind::any:
      return "any value";
  }
  return "";
}

std::string found(const nlohmann::json& value) {
  if (value.is_string()) return "string " + value.dump();
  if (value.is_boolean()) return "boolean `" + value.dump() + "`";
  if (value.is_number_integer()) return "integer `" + value.dump() + "`";
  if (value.is_number_float()) return "floating point `" + value.dump() + "`";
  if (value.is_array()) return "sequence";
  if (value.is_object()) return "map";
  return "null";
}

std::string type_problem(const ArgSpec& spec, const nlohmann::json& value) {
  return invalid_type(value, expected(spec.kind));
}

// The first member of a declared object that is missing or of the wrong kind.
std::optional<std::string> member_problem(const std::vector<ArgSpec>& members,
                                          const nlohmann::json& object) {
  for (const auto& member : members) {
    const auto it = object.find(member.name);
    // Null counts as absent only for an optional member. A required null goes on to fits, so for a
    // string the result is "invalid type: null, expected a string".
    if (it == object.end() || (it->is_null() && !member.required)) {
      if (member.required) return "missing field `" + member.name + "`";
      continue;
    }
    if (!fits(member.kind, *it)) return type_problem(member, *it);
    // A member with no declared members ends the recursion at once. Undeclared keys are not looked
    // at, so extra ones pass.
    if (auto problem = member_problem(member.members, *it)) return problem;
  }
  return std::nullopt;
}

}  // namespace

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + found(value) + ", expected " + std::string(expected);
}

CallerPage caller_page(const Invocation& call) {
  if (!call.window) return {std::string(), corvane::fail("no calling window")};
  return {call.window->label(), call.window->current_url()};
}

// Copies of a Reply share this one slot, so an answer through one copy uses up the others too.
Reply::Reply(Finish finish) : finish_(std::make_shared<Finish>(std::move(finish))) {}

void Reply::finish(Result<Answer> outcome) const {
  // Only the first finish reaches the page.
  if (auto finish = std::exchange(*finish_, nullptr)) finish(std::move(outcome));
}
void Reply::resolve(Answer answer) const {
  finish(std::move(answer));
}
void Reply::reject(std::string text) const {
  finish(corvane::fail(std::move(text)));
}

std::optional<std::string> check_args(const Command& command, const nlohmann::json& args,
                                      bool bytes_payload) {
  for (const auto& spec : command.args) {
    // Even an optional argument refuses a bytes payload; a command that declares no arguments
    // skips the loop and accepts it.
    if (bytes_payload)
      return "invalid args `" + spec.name + "` for command `" + command.name + "`: command " +
             command.name + " expected a value for key " + spec.name +
             " but the IPC call used a bytes payload";
    const auto it = args.is_object() ? args.find(spec.name) : args.end();
    // An absent key is missing; a null one is only absent when optional,
    // for a required key it is a value of the wrong type.
    const bool absent = !args.is_object() || it == args.end();
    std::string reason;
    // The iterator may be at the end, so absent has to be tested before it is dereferenced.
    if (!spec.required && (absent || it->is_null())) continue;
    if (absent) {
      reason = "command " + command.name + " missing required key " + spec.name;
    } else if (!fits(spec.kind, *it)) {
      reason = type_problem(spec, *it);
    } else if (auto problem = member_problem(spec.members, *it)) {
      reason = std::move(*problem);
    } else {
      continue;
    }
    return "invalid args `" + spec.name + "` for command `" + command.name + "`: " + reason;
  }
  return std::nullopt;
}

Bridge::Bridge(std::string invoke_key, Permission permission)
    : invoke_key_(std::move(invoke_key)), permission_(std::move(permission)) {}

Result<void> Bridge::add(Command command) {
  // Copied because command is moved from in the next step and the message still needs the name. On
  // a duplicate the earlier command stays.
  const std::string name = command.name;
  if (!commands_.emplace(name, std::move(command)).second)
    return corvane::fail("command " + name + " is registered twice");
  return {};
}

void Bridge::call(const Call& call, Reply reply) const {
  if (!secret_equal(invoke_key_, call.invoke_key)) return reply.reject("invalid invoke key");
  // Comes before the lookup, so a refused caller gets the permission's text even for a command
  // that does not exist. An empty permission skips this step.
  if (permission_)
    if (auto refusal = permission_(call)) return reply.reject(std::move(*refusal));
  const auto it = commands_.find(call.command);
  if (it == commands_.end()) return reply.reject("Command " + call.command + " not found");
  // Stands in for args that are not an object, so null is checked like {} and a missing required
  // key is reported by name. It is static because args refers to it without a copy.
  static const nlohmann::json no_args = nlohmann::json::object();
  const nlohmann::json& args = call.args.is_object() ? call.args : no_args;
  if (auto problem = check_args(it->second, args, call.bytes.has_value()))
    return reply.reject(std::move(*problem));
  it->second.handler(Invocation{call.command, args, call.window}, std::move(reply));
}

}  // namespace corvane::platform
