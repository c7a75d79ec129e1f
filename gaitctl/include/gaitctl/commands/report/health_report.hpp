#pragma once
// The health report as gathered: gaitd's verdict (or why there is none), the
// version report as its software half, the camera and the remote link from
// the media daemon's status files, and the account patchd answers with; and
// its two forms, the operator's text and pretty JSON in declared order.
//
// Writing is pure; `now` (whole seconds since the epoch) dates every age.
// Any thread.
#include <gaitctl/commands/report/version_report.hpp>
#include <gaitctl/status_files.hpp>
#include <rpc/account_records.hpp>
#include <rpc/health_result.hpp>
#include <rpc/record_text.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace gaitctl::commands {

struct HealthReport {
  std::optional<rpc::HealthResult> robot{};
  std::optional<std::string> robot_error{};  // when `robot` is absent: why
  VersionReport software{};
  std::optional<CameraStats> camera{};
  std::optional<RemoteStatus> remote{};
  std::optional<rpc::AccountStatusResult> account{};
};

std::string health_text(const HealthReport& report, std::int64_t now);

// `robot`, `robot_error`, `software`, `camera`, `remote`, `account`; absent
// ones left out.
void write_record_json(std::string& out, const HealthReport& report, const rpc::Layout& layout);

// The exit status the verdict gives: 0 healthy, 5 degraded or unhealthy, 3
// without an answer.
std::uint8_t health_status(const HealthReport& report);

}  // namespace gaitctl::commands
