#pragma once
// What the update daemon answers about models on the hub: search hits, the
// installed and offered releases of the policy set and of the detector, an
// install's outcome, and one policy fetched onto the robot with its
// manifest.
//
// Every member has a default, so an empty object or array reads; readers
// otherwise follow records/reader.hpp with the clients' rules (undeclared
// members are passed over).
//
// Plain data; pure functions; any thread.
#include <rpc/field_list.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace rpc {

// One model found by `policy.search`.
struct PolicySearchHit {
  std::string id{};
  std::string origin{};
  std::optional<std::uint64_t> likes{};
  std::optional<std::uint64_t> downloads{};
  std::optional<std::string> description{};
  std::optional<std::string> preview{};

  RPC_REPLY_RECORD(PolicySearchHit, kOpen);
  static constexpr auto members() {
    using R = PolicySearchHit;
    return std::tuple{field("id", &R::id),
                      field("origin", &R::origin),
                      field("likes", &R::likes),
                      field("downloads", &R::downloads),
                      field("description", &R::description),
                      field("preview", &R::preview)};
  }
};

struct PolicySearchResult {
  std::vector<PolicySearchHit> models{};

  RPC_REPLY_RECORD(PolicySearchResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("models", &PolicySearchResult::models)};
  }
};

// The reply of `policy.check` and `detector.check`. `installed` is absent
// when the daemon cannot tell what is installed, `available` when the
// repository has no tagged revisions, `unreachable` unless the hub was out
// of reach.
struct PolicyCheckResult {
  std::optional<std::string> repo{};
  std::optional<std::string> installed{};
  std::optional<std::string> available{};
  std::vector<std::string> versions{};
  std::optional<std::string> unreachable{};

  RPC_REPLY_RECORD(PolicyCheckResult, kOpen);
  static constexpr auto members() {
    using R = PolicyCheckResult;
    return std::tuple{field("repo", &R::repo), field("installed", &R::installed),
                      field("available", &R::available), field("versions", &R::versions),
                      field("unreachable", &R::unreachable)};
  }
};

// The reply of `policy.install` and `detector.install`; no `previous` means
// the version asked for was installed already.
struct PolicyInstallResult {
  std::string installed{};
  std::optional<std::string> previous{};
  bool reloaded = false;

  RPC_REPLY_RECORD(PolicyInstallResult, kOpen);
  static constexpr auto members() {
    using R = PolicyInstallResult;
    return std::tuple{field("installed", &R::installed), field("previous", &R::previous),
                      field("reloaded", &R::reloaded)};
  }
};

// The reply of `policy.fetch`: where the model now lies on the robot, and
// what its publisher's manifest says about it.
struct PolicyFetchResult {
  std::string path{};
  std::string repo{};
  std::string revision{};
  std::optional<std::string> commit{};
  std::string file{};
  std::string origin{};  // "community": somebody else's
  std::optional<std::string> name{};
  std::optional<std::string> description{};
  std::optional<std::string> kind{};
  std::optional<double> duration_s{};
  std::optional<double> action_scale{};
  std::optional<double> unwind_s{};
  std::optional<std::array<double, 3>> idle{};
  std::optional<std::string> encoding{};
  bool chain = false;
  std::optional<std::uint32_t> schema_version{};

  RPC_REPLY_RECORD(PolicyFetchResult, kOpen);
  static constexpr auto members() {
    using R = PolicyFetchResult;
    return std::tuple{field("path", &R::path),
                      field("repo", &R::repo),
                      field("revision", &R::revision),
                      field("commit", &R::commit),
                      field("file", &R::file),
                      field("origin", &R::origin),
                      field("name", &R::name),
                      field("description", &R::description),
                      field("kind", &R::kind),
                      field("duration_s", &R::duration_s),
                      field("action_scale", &R::action_scale),
                      field("unwind_s", &R::unwind_s),
                      field("idle", &R::idle),
                      field("encoding", &R::encoding),
                      field("chain", &R::chain),
                      field("schema_version", &R::schema_version)};
  }
};

}  // namespace rpc
