#include "corvane/shell/url_scheme.hpp"

#include <functional>

#include "corvane/platform/registry_keys.hpp"

namespace corvane::shell {

Result<void> register_url_scheme(platform::Registry& registry, const std::string& scheme,
                                 const std::string& app_id, const std::filesystem::path& program) {
  namespace keys = platform::registry_keys;
  const std::string exe = program.string();
  const std::string class_key = std::string(keys::classes_key) + scheme;
  const std::string icon_key = class_key + std::string(keys::default_icon_key);
  const std::string command_key = class_key + std::string(keys::open_command_key);
  const std::function<Result<void>()> steps[] = {
      [&] { return registry.create_user_key(class_key); },
      [&] { return registry.set_user_string(class_key, "", "URL:" + app_id + " protocol"); },
      [&] { return registry.set_user_string(class_key, "URL Protocol", ""); },
      [&] { return registry.create_user_key(icon_key); },
      [&] { return registry.set_user_string(icon_key, "", exe + ",0"); },
      [&] { return registry.create_user_key(command_key); },
      [&] { return registry.set_user_string(command_key, "", "\"" + exe + "\" \"%1\""); },
  };
  for (const auto& step : steps)
    if (auto done = step(); !done) return done;
  return {};
}

}  // namespace corvane::shell
