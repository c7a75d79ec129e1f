#include "corvane/shell/opener_commands.hpp"

namespace corvane::shell {

Result<void> add_opener_commands(platform::Bridge& bridge, const PagePermissions& permissions,
                                 platform::Shell& shell) {
  using platform::ArgKind;
  auto opened = bridge.add(
      {"plugin:opener|open_url",
       {{"url", ArgKind::string}, {"with", ArgKind::string, false}},
       [&permissions, &shell](const platform::Invocation& call, platform::Reply reply) {
         const std::string url = call.args["url"];
         const auto with = call.args.contains("with") && call.args["with"].is_string()
                               ? std::optional<std::string>(call.args["with"].get<std::string>())
                               : std::nullopt;
         static const PluginScope nothing_allowed;
         const PluginScope* scope = permissions.global_scope("opener");
         if (auto allowed = check_open_url(scope ? *scope : nothing_allowed, url, with); !allowed)
           return reply.reject(allowed.error().text);
         if (auto done = shell.open_url(url); !done) return reply.reject(done.error().text);
         reply.resolve(nullptr);
       }});
  if (!opened) return opened;
  return bridge.add({"plugin:opener|reveal_item_in_dir",
                     {{"paths", ArgKind::array}},
                     [&shell](const platform::Invocation& call, platform::Reply reply) {
                       for (const auto& path : call.args["paths"]) {
                         if (!path.is_string()) return reply.reject("invalid path: " + path.dump());
                         if (auto done = shell.reveal(path.get<std::string>()); !done)
                           return reply.reject(done.error().text);
                       }
                       reply.resolve(nullptr);
                     }});
}

}  // namespace corvane::shell
