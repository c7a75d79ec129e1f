#pragma once
// The method table: the closed list of method names the robot programs
// speak, in a fixed order shared by `gaitd` and `gaitctl`, each with the
// params record it carries, and the typed `Method` built from it.
//
// `Method::from_request` turns a read request into a Method or an Error:
// -32601 "unknown method <name>" for a name not in the table (matched whole
// and case-sensitively; "robot.state" is only a notification name, not a
// method); -32602 with the record reader's text, without position, for params
// that do not fit. Methods without a record ignore their params; absent
// params read as null, except for pad.pair, where they read as {}.
//
// `params()` writes the record as a generic JSON object (members in name
// order), {} for a method without a record. Pure; any thread.
#include <rpc/chorale_records.hpp>
#include <rpc/envelope.hpp>
#include <rpc/robot_params.hpp>
#include <rpc/sibling_params.hpp>

#include <json/reader.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace rpc {

// The record of a method that carries none.
struct NoParams {
  bool operator==(const NoParams&) const = default;
};

// index order: X(enumerator, name, record)
#define RPC_METHOD_TABLE(X)                                              \
  X(hello, "hello", HelloParams)                                         \
  X(update_check, "update.check", ComponentParams)                       \
  X(update_apply, "update.apply", ApplyParams)                           \
  X(update_rollback, "update.rollback", ComponentParams)                 \
  X(update_reset_to_golden, "update.resetToGolden", ComponentParams)     \
  X(update_select, "update.select", SelectParams)                        \
  X(update_pin, "update.pin", PinParams)                                 \
  X(update_status, "update.status", NoParams)                            \
  X(update_list_installed, "update.listInstalled", ComponentParams)      \
  X(update_log, "update.log", LogParams)                                 \
  X(update_show, "update.show", ShowParams)                              \
  X(update_subscribe, "update.subscribe", NoParams)                      \
  X(robot_safe_to_restart, "robot.safeToRestart", NoParams)              \
  X(robot_health, "robot.health", NoParams)                              \
  X(robot_model_api, "robot.modelApi", NoParams)                         \
  X(robot_remote_session_active, "robot.remoteSessionActive", NoParams)  \
  X(robot_move, "robot.move", MoveParams)                                \
  X(robot_head, "robot.head", HeadParams)                                \
  X(robot_look, "robot.look", LookParams)                                \
  X(robot_stop, "robot.stop", NoParams)                                  \
  X(robot_enable, "robot.enable", EnableParams)                          \
  X(robot_init, "robot.init", NoParams)                                  \
  X(robot_relax, "robot.relax", NoParams)                                \
  X(robot_reboot_motors, "robot.rebootMotors", RebootMotorsParams)       \
  X(robot_do, "robot.do", DoParams)                                      \
  X(robot_pose, "robot.pose", PoseParams)                                \
  X(robot_mouth, "robot.mouth", MouthParams)                             \
  X(robot_sound, "robot.sound", SoundParams)                             \
  X(robot_theremin, "robot.theremin", ThereminParams)                    \
  X(robot_chorale, "robot.chorale", ChoraleParams)                       \
  X(chorale_subscribe, "chorale.subscribe", NoParams)                    \
  X(chorale_beacon, "chorale.beacon", ChoraleAdvertise)                  \
  X(chorale_heard, "chorale.heard", ChoraleHeard)                        \
  X(robot_shutdown, "robot.shutdown", NoParams)                          \
  X(robot_mode, "robot.mode", NoParams)                                  \
  X(robot_set_mode, "robot.setMode", SetModeParams)                      \
  X(robot_policies, "robot.policies", NoParams)                          \
  X(robot_model, "robot.model", NoParams)                                \
  X(robot_load_policy, "robot.loadPolicy", LoadPolicyParams)             \
  X(robot_reload_policies, "robot.reloadPolicies", NoParams)             \
  X(policy_check, "policy.check", NoParams)                              \
  X(policy_install, "policy.install", PolicyInstallParams)               \
  X(policy_fetch, "policy.fetch", PolicyFetchParams)                     \
  X(policy_search, "policy.search", PolicySearchParams)                  \
  X(detector_check, "detector.check", NoParams)                          \
  X(detector_install, "detector.install", PolicyInstallParams)           \
  X(account_login, "account.login", AccountLoginParams)                  \
  X(account_status, "account.status", NoParams)                          \
  X(account_logout, "account.logout", NoParams)                          \
  X(robot_subscribe, "robot.subscribe", SubscribeParams)                 \
  X(net_status, "net.status", NoParams)                                  \
  X(net_scan, "net.scan", NoParams)                                      \
  X(net_connect, "net.connect", NetConnectParams)                        \
  X(net_forget, "net.forget", NetForgetParams)                           \
  X(system_info, "system.info", NoParams)                                \
  X(system_services, "system.services", NoParams)                        \
  X(system_logs, "system.logs", LogsParams)                              \
  X(system_set_name, "system.setName", SetNameParams)                    \
  X(system_reboot, "system.reboot", NoParams)                            \
  X(system_pairing_pin, "system.pairingPin", NoParams)                   \
  X(system_set_pairing_pin, "system.setPairingPin", SetPairingPinParams) \
  X(system_authenticate, "system.authenticate", AuthenticateParams)      \
  X(pad_status, "pad.status", NoParams)                                  \
  X(pad_pair, "pad.pair", PadPairParams)                                 \
  X(pad_forget, "pad.forget", PadForgetParams)                           \
  X(pad_bindings, "pad.bindings", NoParams)                              \
  X(pad_bind, "pad.bind", PadBindParams)                                 \
  X(robot_skills, "robot.skills", NoParams)                              \
  X(robot_set_skill, "robot.setSkill", SkillParams)                      \
  X(robot_remove_skill, "robot.removeSkill", SkillNameParams)            \
  X(pad_input, "pad.input", NoParams)                                    \
  X(tof_stream, "tof.stream", NoParams)                                  \
  X(head_imu_stream, "head_imu.stream", NoParams)

enum class MethodId : std::uint8_t {
#define RPC_METHOD_ENUM(id, name, record) id,
  RPC_METHOD_TABLE(RPC_METHOD_ENUM)
#undef RPC_METHOD_ENUM
};

inline constexpr std::size_t kMethodCount = 0
#define RPC_METHOD_COUNT(id, name, record) +1
    RPC_METHOD_TABLE(RPC_METHOD_COUNT)
#undef RPC_METHOD_COUNT
    ;

// The record type each method carries.
template <MethodId M>
struct MethodRecord;
#define RPC_METHOD_RECORD(id, name, record) \
  template <>                               \
  struct MethodRecord<MethodId::id> {       \
    using type = record;                    \
  };
RPC_METHOD_TABLE(RPC_METHOD_RECORD)
#undef RPC_METHOD_RECORD

template <MethodId M>
using MethodRecordOf = typename MethodRecord<M>::type;

// Every distinct record a method can carry.
using MethodParams =
    std::variant<NoParams, HelloParams, ComponentParams, ApplyParams, SelectParams, PinParams,
                 LogParams, ShowParams, MoveParams, HeadParams, LookParams, EnableParams,
                 RebootMotorsParams, DoParams, PoseParams, MouthParams, SoundParams, ThereminParams,
                 ChoraleParams, ChoraleAdvertise, ChoraleHeard, SetModeParams, LoadPolicyParams,
                 PolicyInstallParams, PolicyFetchParams, PolicySearchParams, AccountLoginParams,
                 SubscribeParams, NetConnectParams, NetForgetParams, LogsParams, SetNameParams,
                 SetPairingPinParams, AuthenticateParams, PadPairParams, PadForgetParams,
                 PadBindParams, SkillParams, SkillNameParams>;

// Reads a record from a request's params (absent: null) and turns a refusal
// into error -32602 carrying the reader's text.
template <class R>
std::expected<R, Error> read_params(const std::optional<json::Value>& params) {
  // Read through a node the thread keeps, so that params shaped like the
  // last ones make no heap call.
  thread_local records::Node node;
  if (params) {
    json::to_node(*params, node);
  } else {
    json::to_node(json::Value(), node);
  }
  auto record = records::read<R>(node);
  if (!record) return std::unexpected(Error{kInvalidParams, std::move(record.error().message), {}});
  return std::move(*record);
}

class Method {
 public:
  // The method M carrying its record; the record type is checked against the table.
  template <MethodId M>
  static Method of(MethodRecordOf<M> record = {}) {
    return Method(M, MethodParams(std::move(record)));
  }

  static std::expected<Method, Error> from_request(const Request& request);
  // The table entry of a name, matched whole; none for an unknown name.
  static std::optional<MethodId> find(std::string_view name);

  MethodId id() const { return id_; }
  std::size_t index() const { return static_cast<std::size_t>(id_); }
  std::string_view name() const;
  json::Value params() const;
  // A request without an id carrying this method.
  Request to_notification() const;

  // The record, when it is of type R.
  template <class R>
  const R* record() const {
    return std::get_if<R>(&record_);
  }

  bool operator==(const Method&) const = default;

 private:
  Method(MethodId id, MethodParams record) : id_(id), record_(std::move(record)) {}

  MethodId id_;
  MethodParams record_;
};

// The name of a table entry.
std::string_view method_name(MethodId id);

}  // namespace rpc
