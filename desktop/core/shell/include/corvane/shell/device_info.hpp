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
#include <string_view>

#include "corvane/platform/bridge.hpp"
#include "corvane/platform/desktop_services.hpp"

namespace corvane::shell {

// A variable of the process environment, or nothing when it is not set.
// Where no PROCESSOR_ARCHITECTURE is set (every system but Windows) the
// process environment answers it from the machine's own name (`uname`).
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> process_environment(const std::string& name);

// The architecture name Windows would give for a `uname` machine name:
// x86_64 "AMD64", aarch64 "ARM64", i386 to i686 "x86"; any other machine
// keeps its own name (which the label then calls unknown).
std::string architecture_of_machine(std::string_view machine);

// {"name", "os", "chip", "build", "channel"}, all texts, in that order.
nlohmann::ordered_json device_info(const platform::Registry& registry,
                                   const Environment& environment);

// `device_info` for the page; `registry` is looked up at each call (it comes with the framework).
platform::Command device_info_command(std::function<const platform::Registry*()> registry,
                                      Environment environment = process_environment);

}  // namespace corvane::shell
