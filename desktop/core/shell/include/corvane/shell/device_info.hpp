#pragma once
// What the page shows about the computer: its name, the system's edition,
// version and build, the processor with its architecture, and the program's
// build and channel, from the registry and the process environment. Never
// fails: what cannot be read becomes an empty text or a fixed fallback.
// Any thread.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "corvane/platform/bridge.hpp"
#include "corvane/platform/desktop_services.hpp"

namespace corvane::shell {

// A variable of the process environment, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> process_environment(const std::string& name);

// {"name", "os", "chip", "build", "channel"}, all texts, in that order.
nlohmann::ordered_json device_info(const platform::Registry& registry,
                                   const Environment& environment);

// `device_info` for the page; `registry` is looked up at each call (it comes with the framework).
platform::Command device_info_command(std::function<const platform::Registry*()> registry,
                                      Environment environment = process_environment);

}  // namespace corvane::shell
