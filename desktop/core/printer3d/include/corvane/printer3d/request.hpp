#pragma once
// The one argument every 3D-print command takes: `request`, with the scope
// (account, print box, and for a model the box task and model version) and
// the optional members the commands read. The bridge checks the types from
// `request_argument()` before a command runs, so a wrong type, a missing
// `scope` or a scope without its account or device never reaches a body;
// null members count as absent. Plain values, any thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "corvane/platform/bridge.hpp"

namespace corvane::printer3d {

struct Scope {
  std::string accountUuid;
  std::string deviceId;
  std::string jobId;               // empty when not given
  std::uint64_t modelVersion = 0;  // 0 when not given
};

struct Request {
  Scope scope;
  std::optional<std::string> verificationUrl;
  std::optional<std::string> modelUrl;
  std::optional<std::string> kind;
  std::optional<nlohmann::json> painting;
  std::optional<std::string> outputId;
  std::optional<std::string> printerId;
  std::optional<double> sizeMm;
  std::optional<bool> usePainting;
  std::optional<std::uint64_t> paintingRevision;
  std::optional<std::string> meshHash;
};

// The declaration of `request` the bridge checks calls against.
platform::ArgSpec request_argument();

// Reads a `request` the bridge has already checked against `request_argument()`.
Request read_request(const nlohmann::json& request);

}  // namespace corvane::printer3d
