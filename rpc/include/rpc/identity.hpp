#pragma once
// Which build of which service runs under which process: the identity record
// each daemon of the robot leaves at <runtime dir>/<service>/identity.json,
// where the system telemetry and the terminal tool read it.
//
// The file is one compact JSON line in the record's declared member order
// (not name order), absent optionals left out, then "\n". It is replaced
// whole (temporary sibling, rename), so a reader never sees it empty or torn.
//
// The runtime directory is $ZORL_RUNTIME_DIR, else "/run"; tests point the
// variable, or the explicit-folder overloads, at a folder of their own.
// Called from the main thread at start-up; no lock.
//
// Read back (records::read) as the system services listing carries it: open,
// `service`, `version` and `pid` required, an array of exactly six.
#include <rpc/field_list.hpp>
#include <rpc/version.hpp>
#include <zorl/error.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace rpc {

// What a program knows of its own build.
struct BuildInfo {
  std::string version;
  std::optional<std::string> revision;
  std::optional<std::string> built_at;

  // "0.15.1 (rev abc, built 2026-01-01)", or without a revision
  // "0.15.1 (rev unknown, not a CI build)".
  std::string display() const;

  bool operator==(const BuildInfo&) const = default;
};

struct Identity {
  std::string service;
  std::string version;
  std::optional<std::string> revision;
  std::optional<std::string> built_at;
  std::optional<std::string> exe;  // the running executable, when the system tells it
  std::uint32_t pid = 0;

  // This process, running `build` as `service`.
  static Identity of_this_process(std::string_view service, const BuildInfo& build);

  // The file's content: compact JSON in declared order and one "\n".
  std::string write() const;

  // The release folder the executable runs from; none without an `exe`.
  std::optional<Version> release_version() const;

  bool operator==(const Identity&) const = default;

  RPC_READ_SHAPE(Identity, kOpen);
  static constexpr auto members() {
    constexpr auto d = Missing::defaulted;
    constexpr auto present = Written::when_present;
    return std::tuple{field("service", &Identity::service, Missing::refused),
                      field("version", &Identity::version, Missing::refused),
                      field("revision", &Identity::revision, d, present),
                      field("built_at", &Identity::built_at, d, present),
                      field("exe", &Identity::exe, d, present),
                      field("pid", &Identity::pid, Missing::refused)};
  }
};

// The version named by the path component right after a "releases"
// component (".../releases/0.15.0/bin/joyd"), a trailing " (deleted)" of a
// replaced executable dropped; later "releases" components are tried when
// one is not followed by a version. None when nothing reads.
std::optional<Version> release_version_of_exe(std::string_view exe);

// $ZORL_RUNTIME_DIR when set, else "/run"; read on every call.
std::filesystem::path runtime_dir();

std::filesystem::path identity_path(std::string_view service);
std::filesystem::path identity_path(const std::filesystem::path& runtime_dir,
                                    std::string_view service);

// Writes this process's identity, creating missing folders on the way. The
// error text names the path and the system's reason.
zorl::Result<void> publish_identity(std::string_view service, const BuildInfo& build);
zorl::Result<void> publish_identity(const std::filesystem::path& runtime_dir,
                                    std::string_view service, const BuildInfo& build);

}  // namespace rpc
