#pragma once
// Starting the workbench service, or reusing the one that runs for the
// session's generation. A launch holds the service lock from its start to
// its answer (up to the ready wait plus the stopping of processes), so it
// runs as a blocking task; binding another account or a stop moves the
// generation on, and a waiting launch then gives up within one poll.

#include <cstdint>
#include <filesystem>
#include <string>

#include "corvane/error.hpp"
#include "corvane/fabrisk/ready_line.hpp"
#include "corvane/fabrisk/runtime.hpp"
#include "corvane/one_shot.hpp"
#include "corvane/platform/processes.hpp"

namespace corvane::fabrisk {

inline constexpr const char* not_shipped = "当前版本未提供 Fabrisk 工作台";
inline constexpr const char* launch_cancelled = "工作台启动已取消";
inline constexpr const char* cannot_start = "无法启动本机 Fabrisk 服务，请重新安装完整版本";
inline constexpr const char* handshake_failed = "无法建立本机工作台会话";
inline constexpr const char* ready_timeout = "本机 Fabrisk 服务启动超时，请重试";
inline constexpr const char* service_exited = "本机 Fabrisk 服务已退出";

// Answers the running service's session for the same generation while its
// process lives; otherwise stops whatever is recorded, starts the service
// below `install_dir` with a fresh password per role, and waits for its
// ready line. On success the service is recorded and its session answered;
// on any failure the process it started has been stopped and the slot is
// empty. Throws (breaking the service lock) only when the system's random
// generator fails; the started process is then ended as well.
Result<SessionJson> launch_service(platform::Processes& processes,
                                   const std::filesystem::path& install_dir,
                                   const std::string& account,
                                   Guarded<std::optional<RunningService>>& service,
                                   Guarded<Session>& session, std::uint64_t generation,
                                   const Limits& limits);

// The launch's wait for its reader: up to `limits.ready_wait`, in slices of
// `limits.ready_poll`, giving up as soon as `generation` is no longer current
// (checked again when a result arrives).
Result<ServiceReady> await_ready(OneShotReceiver<Result<ServiceReady>>& reader,
                                 Guarded<Session>& session, std::uint64_t generation,
                                 const Limits& limits);

}  // namespace corvane::fabrisk
