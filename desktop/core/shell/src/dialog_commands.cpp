#include "corvane/shell/dialog_commands.hpp"

namespace corvane::shell {
namespace {

platform::MessageDialog::Kind kind_of(const nlohmann::json& args) {
  const std::string kind = args.value("kind", "info");
  if (kind == "warning") return platform::MessageDialog::Kind::warning;
  if (kind == "error") return platform::MessageDialog::Kind::error;
  return platform::MessageDialog::Kind::info;
}

// "Ok" (the default) or "OkCancel", which is how the page's confirm asks;
// the answer is whether the first button was chosen.
std::optional<std::vector<std::string>> buttons_of(const nlohmann::json& args) {
  const auto it = args.find("buttons");
  if (it == args.end() || it->is_null() || *it == "Ok") return std::vector<std::string>{"确定"};
  if (*it == "OkCancel") return std::vector<std::string>{"确定", "取消"};
  return std::nullopt;
}

}  // namespace

Result<void> add_dialog_commands(platform::Bridge& bridge, platform::Dialogs& dialogs) {
  using platform::ArgKind;
  return bridge.add({"plugin:dialog|message",
                     {{"message", ArgKind::string},
                      {"title", ArgKind::string, false},
                      {"kind", ArgKind::string, false},
                      {"buttons", ArgKind::string, false}},
                     [&dialogs](const platform::Invocation& call, platform::Reply reply) {
                       auto buttons = buttons_of(call.args);
                       if (!buttons)
                         return reply.reject(
                             "invalid args `buttons` for command `plugin:dialog|message`: unknown "
                             "variant " +
                             call.args["buttons"].dump() + ", expected `Ok` or `OkCancel`");
                       platform::MessageDialog dialog;
                       dialog.title = call.args.contains("title") && call.args["title"].is_string()
                                          ? call.args["title"].get<std::string>()
                                          : "Pelicorn";
                       dialog.text = call.args["message"];
                       dialog.kind = kind_of(call.args);
                       dialog.buttons = std::move(*buttons);
                       dialog.owner_label = call.window ? call.window->label() : "";
                       auto shown =
                           dialogs.message(dialog, [reply](std::optional<std::size_t> button) {
                             reply.resolve(button == std::size_t{0});
                           });
                       if (!shown) reply.reject(std::move(shown.error().text));
                     }});
}

}  // namespace corvane::shell
