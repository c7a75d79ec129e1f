/*
 * Carries out the update commands over a session with patchd. run_update opens the session,
 * translates the command into an rpc method, makes one call and leaves the output to update_show.
 * Watch leaves that path early: update_watch subscribes on the same session and prints progress
 * lines until the stream ends. A failed step returns its error, and the steps after it do not run.
 */
#include <gaitctl/commands/update/update.hpp>

#include <gaitctl/commands/shared/session.hpp>
#include <rpc/update_records.hpp>
#include <zorl/utf8.hpp>
#include <zorl/white_space.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <system_error>

namespace gaitctl::commands {

namespace {

// Command-line mistakes of the operator.

using rpc::Method;
using rpc::MethodId;

ToolResult<Method> method_of(const UpdateCommand& command) {
  return std::visit(
      [](const auto& c) -> ToolResult<Method> {
        using C = std::decay_t<decltype(c)>;
        // Without a component the check asks about daemon.
        if constexpr (std::is_same_v<C, update::Check>) {
          return Method::of<MethodId::update_check>({c.component.value_or("daemon")});
        } else if constexpr (std::is_same_v<C, update::Apply>) {
          rpc::ApplyOptions options{c.dry_run, c.interrupt_sessions, std::nullopt};
          if (c.from) {
            // The directory is checked on this side, so a bad path ends as a usage error and no
            // apply request is sent.
            auto dir = from_dir_check(*c.from);
            if (!dir) return std::unexpected(std::move(dir.error()));
            options.from_dir = std::move(*dir);
          }
          return Method::of<MethodId::update_apply>(
              {c.component, update_target_from_args(c.staging, c.version, c.git_ref), options});
        } else if constexpr (std::is_same_v<C, update::Rollback>) {
          return Method::of<MethodId::update_rollback>({c.component});
        } else if constexpr (std::is_same_v<C, update::ResetToGolden>) {
          return Method::of<MethodId::update_reset_to_golden>({c.component});
        } else if constexpr (std::is_same_v<C, update::Select>) {
          return Method::of<MethodId::update_select>({c.component, c.version});
        } else if constexpr (std::is_same_v<C, update::Pin>) {
          return Method::of<MethodId::update_pin>({c.component, c.version});
        } else if constexpr (std::is_same_v<C, update::StatusArgs>) {
          return Method::of<MethodId::update_status>();
        } else if constexpr (std::is_same_v<C, update::Log>) {
          return Method::of<MethodId::update_log>({c.limit});
        } else if constexpr (std::is_same_v<C, update::Show>) {
          return Method::of<MethodId::update_show>({c.run});
        } else {
          // Takes each alternative not named above. run_update handles Watch before it calls this
          // function, so Watch does not come through here.
          return Method::of<MethodId::update_subscribe>();
        }
      },
      command);
}

}  // namespace

rpc::Target update_target_from_args(bool staging, const std::optional<rpc::Version>& version,
                                    const std::optional<std::string>& git_ref) {
  // The order of the tests sets the precedence: staging and version together, staging, version,
  // git_ref, then latest. A git_ref given along with a version or with staging is therefore
  // ignored.
  if (staging && version) return {rpc::Target::StagingExact{*version}};
  if (staging) return {rpc::Target::Staging{}};
  if (version) return {rpc::Target::Exact{*version}};
  if (git_ref) return {rpc::Target::Ref{*git_ref}};
  return {rpc::Target::Latest{}};
}

ToolResult<std::string> from_dir_check(const std::filesystem::path& from) {
  std::error_code error;
  // canonical needs an existing path and yields an absolute one with symbolic links resolved. That
  // matters because patchd is another process, and a relative path would depend on its own working
  // directory. The error_code overload reports a failure without throwing.
  const std::filesystem::path canonical = std::filesystem::canonical(from, error);
  if (error) {
    return std::unexpected(
        ToolError{fmt::format("--from {}: {}", from.string(), os_error(error.value())), kUsage});
  }
  // A failure of this test also yields false, so it is reported as not being a directory.
  if (!std::filesystem::is_directory(canonical, error)) {
    return std::unexpected(
        ToolError{fmt::format("--from {} is not a directory", canonical.string()), kUsage});
  }
  return canonical.string();
}

ToolResult<void> update_watch(DaemonClient& client) {
  const rpc::Request subscribe =
      rpc::Request::for_call(rpc::Id::number(999), Method::of<MethodId::update_subscribe>());
  if (auto sent = client.send_request(subscribe); !sent) return sent;
  std::string line;
  for (;;) {
    line.clear();
    auto got = client.reader().read_line(line);
    // A failed read, the end of the stream or a line that is not UTF-8 ends the watch, and the
    // result is success in each case.
    if (!got || *got == 0 || !zorl::is_utf8(line)) return {};
    auto message = rpc::Request::read(zorl::trim_white_space(line));
    // Notifications carry no id, so a message with one is not progress and is skipped, as is a
    // line that does not parse.
    if (!message || message->id) continue;
    auto progress = rpc::Progress::from_notification(*message);
    if (!progress) continue;
    // A percent of 40 prints as Some(40) and a missing one as None.
    const std::string percent =
        progress->percent ? fmt::format("Some({})", *progress->percent) : std::string("None");
    fmt::print("{} {} {}\n", progress->component, rpc::display_name(progress->phase), percent);
    // Pushes each line out at once, so a reader behind a pipe sees progress as it happens.
    std::fflush(stdout);
  }
}

ToolResult<void> run_update(const UpdateCommand& command, const GlobalOptions& endpoints) {
  auto client = open_session(kPatchd, endpoints.socket);
  if (!client) return std::unexpected(std::move(client.error()));
  // Has to come before method_of, because a watch reads a stream of messages and not one result.
  if (std::holds_alternative<update::Watch>(command)) return update_watch(*client);
  auto method = method_of(command);
  if (!method) return std::unexpected(std::move(method.error()));
  auto result = call_value(*client, *method);
  if (!result) return std::unexpected(std::move(result.error()));
  update_show(command, *result);
  return {};
}

}  // namespace gaitctl::commands
