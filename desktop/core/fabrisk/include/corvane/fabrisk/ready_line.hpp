#pragma once
// The service's ready line: the first line of its standard output says where
// the workbench page is and which realm guards each port it serves. It is
// read strictly, and together with the launch's role passwords it becomes
// the grants the authentication handler answers from. Every failure is one
// sentence for the page.
//
// `stdout_reader` is the body of one thread per launch, which the started
// service owns; the rest
// are pure functions (any thread).

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/fabrisk/runtime.hpp"
#include "corvane/one_shot.hpp"
#include "corvane/platform/processes.hpp"

namespace corvane::fabrisk {

inline constexpr const char* startup_text_invalid = "Fabrisk 服务启动信息无效";
inline constexpr const char* session_invalid = "本机工作台会话无效";
inline constexpr const char* address_invalid = "Fabrisk 服务地址无效";
inline constexpr const char* role_invalid = "工作台授权角色无效";
inline constexpr const char* realm_invalid = "工作台授权范围无效";
inline constexpr const char* port_grant_invalid = "工作台端口授权无效";
inline constexpr const char* entry_grant_missing = "工作台缺少入口授权";

// The longest first line, its line feed included.
inline constexpr std::size_t ready_line_limit = 4096;

// One protected port. Read as an object by name or as [role, port, realm].
struct AccessRecord {
  std::string role;
  std::uint16_t port = 0;
  std::string realm;
};

// The ready line. Read as an object by name (unknown members skipped, none
// twice, `access` optional) or as [type, url, access?].
struct Ready {
  std::string type;
  std::string url;
  std::vector<AccessRecord> access;
};

// Role name ("workspace", "ssh", "ble") to its password for this launch.
using RolePasswords = std::map<std::string, std::string>;

// What the launch gets from a good ready line.
struct ServiceReady {
  std::string url;              // as received
  std::string workspace_realm;  // the realm of the workbench page's port
  std::map<std::uint16_t, PortGrant> ports;
};

// The line (line feed included) as a `Ready`; `session_invalid` otherwise.
Result<Ready> read_ready(std::string_view line);

// The `access` list, an array of records; fails on any record that does
// not read.
Result<std::vector<AccessRecord>> read_access_record(const nlohmann::json& list);

// The workbench page's port: `type` "fabrisk:ready" and `url` exactly
// "http://127.0.0.1:<port>/workspace/" with a port other than 0 or 80.
Result<std::uint16_t> ready_port(const Ready& ready);

// Steps after reading: the address, then every record in order (the first
// failing one decides), then the grant for the page's port.
Result<ServiceReady> grant_ports(const Ready& ready, const RolePasswords& passwords);

// A whole first line (line feed included, already bounded) to its result.
Result<ServiceReady> check_ready_line(std::string_view line, const RolePasswords& passwords);

// Reads the first line of `output` (at most `ready_line_limit` bytes, valid
// UTF-8, ended by a line feed), sends its result once (dropped when nobody
// listens any more) and then reads and discards the rest of the output
// until it ends, so the service never stalls on a full pipe.
void stdout_reader(std::unique_ptr<platform::ProcessOutput> output, RolePasswords passwords,
                   OneShotSender<Result<ServiceReady>> result);

}  // namespace corvane::fabrisk
