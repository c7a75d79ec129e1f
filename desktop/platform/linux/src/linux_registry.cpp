#include "corvane/platform/linux/linux_registry.hpp"

#include <fstream>
#include <sstream>

#include "corvane/platform/registry_keys.hpp"

namespace corvane::platform::linux_desktop {
namespace {

namespace keys = registry_keys;

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(file), {}};
}

std::optional<std::string> first_line(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  return text->substr(0, text->find('\n'));
}

std::optional<std::string> cpu_model(const std::filesystem::path& cpuinfo) {
  const auto text = read_file(cpuinfo);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string field = line.substr(0, colon);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
    if (field == "model name") return line.substr(colon + 1);
  }
  return std::nullopt;
}

// The open command's program: the text inside its first pair of quotes.
std::optional<std::filesystem::path> command_program(const std::string& command) {
  if (!command.starts_with('"')) return std::nullopt;
  const auto end = command.find('"', 1);
  if (end == std::string::npos || end == 1) return std::nullopt;
  return std::filesystem::path(command.substr(1, end - 1));
}

}  // namespace

std::optional<std::string> os_release_value(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::optional<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(key + "=")) continue;
    const std::string raw = line.substr(key.size() + 1);
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      const char quote = raw.front();
      for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
      }
    } else {
      value = raw;
    }
    found = value;  // a later assignment wins, as in a shell
  }
  return found;
}

std::optional<std::string> LinuxRegistry::machine_string(const std::string& key,
                                                         const std::string& name) const {
  if (key == keys::computer_name_key && name == keys::computer_name)
    return first_line(files_.hostname);
  if (key == keys::processor_key && name == keys::processor_name) return cpu_model(files_.cpuinfo);
  if (key != keys::current_version_key) return std::nullopt;
  std::optional<std::string> release;
  for (const auto& path : files_.os_release)
    if ((release = read_file(path))) break;
  if (!release) return std::nullopt;
  if (name == keys::product_name) return os_release_value(*release, "NAME").value_or("Linux");
  if (name == keys::display_version) {
    if (auto version = os_release_value(*release, "VERSION")) return version;
    return os_release_value(*release, "VERSION_ID");
  }
  if (name == keys::current_build) return os_release_value(*release, "BUILD_ID");
  return std::nullopt;
}

Result<void> LinuxRegistry::create_user_key(const std::string& key) {
  std::lock_guard lock(mutex_);
  user_keys_.insert(key);
  return {};
}

Result<void> LinuxRegistry::set_user_string(const std::string& key, const std::string& name,
                                            const std::string& data) {
  {
    std::lock_guard lock(mutex_);
    if (!user_keys_.contains(key)) return corvane::fail("the key does not exist");
    user_values_[{key, name}] = data;
  }
  if (!name.empty() || !key.starts_with(keys::classes_key) ||
      !key.ends_with(keys::open_command_key))
    return {};
  const std::string scheme =
      key.substr(keys::classes_key.size(),
                 key.size() - keys::classes_key.size() - keys::open_command_key.size());
  const auto program = command_program(data);
  if (scheme.empty() || scheme.find('\\') != std::string::npos || !program)
    return corvane::fail("not a URL class's open command");
  return deep_links_.register_scheme(scheme, *program);
}

}  // namespace corvane::platform::linux_desktop
