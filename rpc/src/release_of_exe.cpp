/*
 * Finds the release a binary belongs to from its path, by trying the component right after a
 * "releases" folder as a version: /opt/releases/1.2.3/bin/app gives 1.2.3.
 */
#include <rpc/identity.hpp>

namespace rpc {

std::optional<Version> release_version_of_exe(std::string_view exe) {
  constexpr std::string_view kDeleted = " (deleted)";
  // Linux adds this suffix to the /proc/self/exe link once the running file has been unlinked.
  if (exe.ends_with(kDeleted)) exe.remove_suffix(kDeleted.size());
  bool after_releases = false;
  while (!exe.empty() || after_releases) {
    const auto slash = exe.find('/');
    const std::string_view component = exe.substr(0, slash);
    exe = slash == std::string_view::npos ? std::string_view() : exe.substr(slash + 1);
    if (after_releases) {
      after_releases = false;
      if (auto version = Version::parse(component)) return *version;
      continue;  // the scan goes on after the candidate
    }
    after_releases = component == "releases";
  }
  return std::nullopt;
}

std::optional<Version> Identity::release_version() const {
  if (!exe) return std::nullopt;
  return release_version_of_exe(*exe);
}

}  // namespace rpc
