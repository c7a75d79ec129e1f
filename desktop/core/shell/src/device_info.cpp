#include "corvane/shell/device_info.hpp"

#include <charconv>
#include <cstdlib>

#include <sys/utsname.h>

#include "corvane/platform/registry_keys.hpp"
#include "corvane/utf8.hpp"

namespace corvane::shell {
namespace {

namespace keys = platform::registry_keys;

constexpr std::uint32_t first_windows_11_build = 22000;
constexpr const char* architecture_variable = "PROCESSOR_ARCHITECTURE";

// A registry text as the page gets it: well-formed and without surrounding white space.
std::string read_string(const platform::Registry& registry, std::string_view key,
                        std::string_view name) {
  const auto value = registry.machine_string(std::string(key), std::string(name));
  if (!value) return {};
  return std::string(utf8::trim_space(utf8::repair(*value)));
}

// An unsigned decimal that fits 32 bits, with at most one leading "+".
std::optional<std::uint32_t> build_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string os_text(const std::string& edition, const std::string& version,
                    const std::string& build) {
  std::string os = edition;
  if (const auto number = build_number(build); number && *number >= first_windows_11_build)
    os = replace_all(os, "Windows 10", "Windows 11");
  if (os.empty()) os = "Windows";
  if (!version.empty()) os += " " + version;
  if (!build.empty()) os += "（内部版本 " + build + "）";
  return os;
}

std::optional<std::string> well_formed(std::optional<std::string> value) {
  if (value && !utf8::valid(*value)) return std::nullopt;
  return value;
}

std::string chip_text(const std::string& processor,
                      const std::optional<std::string>& architecture) {
  std::string label;
  if (architecture && !architecture->empty()) {
    label = *architecture == "x86"     ? "x86"
            : *architecture == "AMD64" ? "x64"
            : *architecture == "ARM64" ? "arm64"
                                       : "未知架构";
  }
  if (processor.empty()) return label;
  if (label.empty()) return processor;
  return processor + " · " + label;
}

}  // namespace

std::string architecture_of_machine(std::string_view machine) {
  if (machine == "x86_64") return "AMD64";
  if (machine == "aarch64" || machine == "arm64") return "ARM64";
  if (machine.size() == 4 && machine.starts_with('i') && machine.ends_with("86") &&
      machine[1] >= '3' && machine[1] <= '6')
    return "x86";
  return std::string(machine);
}

std::optional<std::string> process_environment(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  if (name == architecture_variable) {
    struct utsname machine {};
    if (uname(&machine) == 0) return architecture_of_machine(machine.machine);
  }
  return std::nullopt;
}

nlohmann::ordered_json device_info(const platform::Registry& registry,
                                   const Environment& environment) {
  std::string name = read_string(registry, keys::computer_name_key, keys::computer_name);
  if (name.empty()) name = well_formed(environment("COMPUTERNAME")).value_or("");
  const std::string edition = read_string(registry, keys::current_version_key, keys::product_name);
  const std::string version =
      read_string(registry, keys::current_version_key, keys::display_version);
  const std::string build = read_string(registry, keys::current_version_key, keys::current_build);
  const std::string processor = read_string(registry, keys::processor_key, keys::processor_name);
  nlohmann::ordered_json info;
  info["name"] = name;
  info["os"] = os_text(edition, version, build);
  info["chip"] = chip_text(processor, well_formed(environment(architecture_variable)));
  info["build"] = "1796896026";
  info["channel"] = "正式版";
  return info;
}

platform::Command device_info_command(std::function<const platform::Registry*()> registry,
                                      Environment environment) {
  return {"device_info",
          {},
          [registry = std::move(registry), environment = std::move(environment)](
              const platform::Invocation&, platform::Reply reply) {
            const platform::Registry* source = registry();
            if (!source) return reply.reject("the registry is not available yet");
            reply.resolve(device_info(*source, environment));
          }};
}

}  // namespace corvane::shell
