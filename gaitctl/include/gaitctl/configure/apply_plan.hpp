#pragma once
// Which daemon reads each key of the parameter file and how a saved change
// reaches it: a restart, gaitd's policy reload, or by itself within a second.
//
// Pure; any thread.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gaitctl::configure {

enum class ApplyKind { Restart, Reload, Live };

struct KeyService {
  std::string_view daemon;  // also its service name for systemctl
  ApplyKind kind;
};

// None for a key without "." and for a section no daemon reads.
std::optional<KeyService> service_for_key(std::string_view key);

// The daemons a set of changed keys concerns, each list without repeats and
// in order of first appearance; a daemon restarted is not reloaded, one
// restarted or reloaded is not live, and gaitd is restarted first.
struct DaemonLists {
  std::vector<std::string> restart;
  std::vector<std::string> reload;
  std::vector<std::string> live;

  bool operator==(const DaemonLists&) const = default;
};

DaemonLists daemon_lists(std::span<const std::string> keys);

// The names with `separator` between them.
std::string joined(const std::vector<std::string>& names, std::string_view separator);

}  // namespace gaitctl::configure
