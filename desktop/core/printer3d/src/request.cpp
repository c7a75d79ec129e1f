/*
 * Describes the one "request" argument the printer commands take and turns its JSON into a
 * Request. request_argument and read_request are two views of the same shape, so a field added or
 * renamed in one has to change in the other.
 */
#include "corvane/printer3d/request.hpp"

namespace corvane::printer3d {
namespace {

// Absent and null both leave the member unset.
template <class T>
std::optional<T> member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // A value of the wrong kind makes get throw, so the kinds declared in request_argument have to
  // agree with T.
  return it->get<T>();
}

}  // namespace

platform::ArgSpec request_argument() {
  using platform::ArgKind;
  // In each entry, false marks a field that may be left out; read_request must then read it
  // through member and not at.
  return {"request",
          ArgKind::object,
          true,
          {{"scope",
            ArgKind::object,
            true,
            {{"accountUuid", ArgKind::string},
             {"deviceId", ArgKind::string},
             {"jobId", ArgKind::string, false},
             {"modelVersion", ArgKind::unsigned_number, false}}},
           {"verificationUrl", ArgKind::string, false},
           {"modelUrl", ArgKind::string, false},
           {"kind", ArgKind::string, false},
           {"painting", ArgKind::any, false},
           {"outputId", ArgKind::string, false},
           {"printerId", ArgKind::string, false},
           {"sizeMm", ArgKind::number, false},
           {"usePainting", ArgKind::boolean, false},
           {"paintingRevision", ArgKind::unsigned_number, false},
           {"meshHash", ArgKind::string, false}}};
}

// The two identifiers are read with at, which throws when they are absent. A missing jobId becomes
// "" and a missing modelVersion becomes 0, while the other optional fields stay unset so that
// commands can tell "not given" from a real value such as false or 0.
Request read_request(const nlohmann::json& request) {
  const auto& scope = request.at("scope");
  return {.scope = {.accountUuid = scope.at("accountUuid").get<std::string>(),
                    .deviceId = scope.at("deviceId").get<std::string>(),
                    .jobId = member<std::string>(scope, "jobId").value_or(""),
                    .modelVersion = member<std::uint64_t>(scope, "modelVersion").value_or(0)},
          .verificationUrl = member<std::string>(request, "verificationUrl"),
          .modelUrl = member<std::string>(request, "modelUrl"),
          .kind = member<std::string>(request, "kind"),
          .painting = member<nlohmann::json>(request, "painting"),
          .outputId = member<std::string>(request, "outputId"),
          .printerId = member<std::string>(request, "printerId"),
          .sizeMm = member<double>(request, "sizeMm"),
          .usePainting = member<bool>(request, "usePainting"),
          .paintingRevision = member<std::uint64_t>(request, "paintingRevision"),
          .meshHash = member<std::string>(request, "meshHash")};
}

}  // namespace corvane::printer3d
