#pragma once
// The registry values the program uses, answered the Linux way.
// Machine values: the computer name is the kernel's host name; the system's
// name, version and build come from os-release (NAME, VERSION or VERSION_ID,
// BUILD_ID); the processor is the first "model name" of /proc/cpuinfo. Any
// other value is not there.
// User values are kept for the run. Writing the open command of a URL class
// (`Software\Classes\<scheme>\shell\open\command`, as `"<program>" "%1"`)
// registers the scheme with the desktop through `deep_links`, and fails as
// that does. Any thread.

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "corvane/platform/desktop_services.hpp"

namespace corvane::platform::linux_desktop {

struct SystemFiles {
  std::vector<std::filesystem::path> os_release = {"/etc/os-release", "/usr/lib/os-release"};
  std::filesystem::path cpuinfo = "/proc/cpuinfo";
  std::filesystem::path hostname = "/proc/sys/kernel/hostname";
};

class LinuxRegistry final : public Registry {
 public:
  // `deep_links` must outlive the object.
  explicit LinuxRegistry(DeepLinks& deep_links, SystemFiles files = {})
      : deep_links_(deep_links), files_(std::move(files)) {}
  std::optional<std::string> machine_string(const std::string& key,
                                            const std::string& name) const override;
  Result<void> create_user_key(const std::string& key) override;
  Result<void> set_user_string(const std::string& key, const std::string& name,
                               const std::string& data) override;

 private:
  DeepLinks& deep_links_;
  SystemFiles files_;
  std::mutex mutex_;
  std::set<std::string> user_keys_;
  std::map<std::pair<std::string, std::string>, std::string> user_values_;
};

// The value of `key` in an os-release text (quotes and escapes undone).
std::optional<std::string> os_release_value(const std::string& text, const std::string& key);

}  // namespace corvane::platform::linux_desktop
