/*
 * Works out which daemons have to restart, reload or do nothing when configuration keys change.
 * service_for_key maps one key to a daemon and a kind, and daemon_lists merges many keys into
 * three lists without repeats, where a daemon stays only in the strongest list.
 */
#include <gaitctl/configure/apply_plan.hpp>

#include <algorithm>

namespace gaitctl::configure {
namespace {

void add_once(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

void remove_those_in(std::vector<std::string>& names, const std::vector<std::string>& others) {
  std::erase_if(names, [&](const std::string& name) {
    return std::find(others.begin(), others.end(), name) != others.end();
  });
}

}  // namespace

std::optional<KeyService> service_for_key(std::string_view key) {
  const std::size_t dot = key.find('.');
  // A key without a dot has no section and belongs to no daemon.
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view section = key.substr(0, dot);
  for (std::string_view restarted :
       {"bus", "control", "update_gate", "safety", "audio", "theremin", "chorale"}) {
    if (section == restarted) return KeyService{"gaitd", ApplyKind::Restart};
  }
  if (section == "policy") {
    // Only these two policy keys need a restart; the others under policy are reloaded.
    const bool at_start = key == "policy.mode" || key == "policy.enabled";
    return KeyService{"gaitd", at_start ? ApplyKind::Restart : ApplyKind::Reload};
  }
  if (section == "media" || section == "zorl_detector")
    return KeyService{"visord", ApplyKind::Restart};
  if (section == "head_imu") return KeyService{"rangerd", ApplyKind::Restart};
  if (section == "pad" || section == "pad_imu_head_control")
    return KeyService{"joyd", ApplyKind::Live};
  return std::nullopt;
}

DaemonLists daemon_lists(std::span<const std::string> keys) {
  DaemonLists lists;
  for (const std::string& key : keys) {
    const auto service = service_for_key(key);
    // Keys without a known daemon are skipped silently.
    if (!service) continue;
    switch (service->kind) {
      case ApplyKind::Restart:
        add_once(lists.restart, service->daemon);
        break;
      case ApplyKind::Reload:
        add_once(lists.reload, service->daemon);
        break;
      case ApplyKind::Live:
        add_once(lists.live, service->daemon);
        break;
    }
  }
  // Restart outranks reload, and reload outranks live. With policy.mode and another policy key,
  // gaitd enters both restart and reload and stays only in restart.
  remove_those_in(lists.reload, lists.restart);
  remove_those_in(lists.live, lists.restart);
  remove_those_in(lists.live, lists.reload);
  // Moves gaitd to the front and keeps the order of the rest: visord, gaitd, rangerd becomes
  // gaitd, visord, rangerd.
  std::stable_partition(lists.restart.begin(), lists.restart.end(),
                        [](const std::string& name) { return name == "gaitd"; });
  return lists;
}

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

}  // namespace gaitctl::configure
