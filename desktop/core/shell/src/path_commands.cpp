#include "corvane/shell/path_commands.hpp"

#include <filesystem>

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;
using platform::ArgKind;
using platform::Invocation;
using platform::Reply;
using Json = nlohmann::ordered_json;

Result<std::vector<std::string>> texts(const nlohmann::json& list) {
  std::vector<std::string> paths;
  for (const auto& item : list) {
    if (!item.is_string()) return corvane::fail("paths must be texts");
    paths.push_back(item.get<std::string>());
  }
  return paths;
}

// A command over the call's arguments whose answer is a value or a refusal.
platform::Command path_command(const std::string& name, std::vector<platform::ArgSpec> args,
                               std::function<Result<Json>(const nlohmann::json&)> answer) {
  return {"plugin:path|" + name, std::move(args),
          [answer = std::move(answer)](const Invocation& call, Reply reply) {
            auto value = answer(call.args);
            if (!value) return reply.reject(std::move(value.error().text));
            reply.resolve(std::move(*value));
          }};
}

std::vector<platform::Command> text_commands() {
  std::vector<platform::Command> commands;
  commands.push_back(path_command("normalize", {{"path", ArgKind::string}},
                                  [](const nlohmann::json& args) -> Result<Json> {
                                    return Json(normalized_path(args["path"]));
                                  }));
  commands.push_back(path_command("join", {{"paths", ArgKind::array}},
                                  [](const nlohmann::json& args) -> Result<Json> {
                                    const auto paths = texts(args["paths"]);
                                    if (!paths) return std::unexpected(paths.error());
                                    fs::path joined;
                                    for (const auto& path : *paths) joined /= path;
                                    return Json(normalized_path(joined.string()));
                                  }));
  commands.push_back(path_command("resolve", {{"paths", ArgKind::array}},
                                  [](const nlohmann::json& args) -> Result<Json> {
                                    const auto paths = texts(args["paths"]);
                                    if (!paths) return std::unexpected(paths.error());
                                    std::error_code error;
                                    fs::path resolved = fs::current_path(error);
                                    for (const auto& path : *paths) resolved /= path;
                                    return Json(normalized_path(resolved.string()));
                                  }));
  commands.push_back(path_command("dirname", {{"path", ArgKind::string}},
                                  [](const nlohmann::json& args) -> Result<Json> {
                                    const fs::path path = normalized_path(args["path"]);
                                    if (!path.has_parent_path() || path == path.root_path())
                                      return corvane::fail("path has no parent");
                                    return Json(path.parent_path().string());
                                  }));
  commands.push_back(path_command(
      "extname", {{"path", ArgKind::string}}, [](const nlohmann::json& args) -> Result<Json> {
        const auto extension = fs::path(normalized_path(args["path"])).extension().string();
        if (extension.size() < 2) return corvane::fail("path has no extension");
        return Json(extension.substr(1));
      }));
  commands.push_back(
      path_command("basename", {{"path", ArgKind::string}, {"ext", ArgKind::string, false}},
                   [](const nlohmann::json& args) -> Result<Json> {
                     const fs::path path = normalized_path(args["path"]);
                     std::string name = path == path.root_path() ? "" : path.filename().string();
                     if (name.empty() || name == "." || name == "..")
                       return corvane::fail("path has no file name");
                     if (args.contains("ext") && args["ext"].is_string()) {
                       const std::string ext = args["ext"];
                       if (name.size() > ext.size() && name.ends_with(ext))
                         name.resize(name.size() - ext.size());
                     }
                     return Json(name);
                   }));
  commands.push_back(path_command(
      "is_absolute", {{"path", ArgKind::string}}, [](const nlohmann::json& args) -> Result<Json> {
        return Json(fs::path(args["path"].get<std::string>()).is_absolute());
      }));
  return commands;
}

}  // namespace

std::string normalized_path(const std::string& path) {
  if (path.empty()) return ".";
  std::string normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal.empty() ? "." : normal;
}

Result<void> add_path_commands(platform::Bridge& bridge,
                               std::function<const platform::KnownFolders*()> folders) {
  auto commands = text_commands();
  commands.push_back(path_command(
      "resolve_directory",
      {{"directory", ArgKind::unsigned_number}, {"path", ArgKind::string, false}},
      [folders = std::move(folders)](const nlohmann::json& args) -> Result<Json> {
        const auto number = args["directory"].get<std::uint64_t>();
        if (number < 1 || number > std::uint64_t(platform::BaseDirectory::template_files))
          return corvane::fail("unknown directory " + std::to_string(number));
        const platform::KnownFolders* known = folders();
        if (!known) return corvane::fail("unknown path");
        auto base = known->base_dir(platform::BaseDirectory(number));
        if (!base) return std::unexpected(base.error());
        if (args.contains("path") && args["path"].is_string())
          *base /= args["path"].get<std::string>();
        return Json(normalized_path(base->string()));
      }));
  for (auto& command : commands)
    if (auto added = bridge.add(std::move(command)); !added) return added;
  return {};
}

}  // namespace corvane::shell
