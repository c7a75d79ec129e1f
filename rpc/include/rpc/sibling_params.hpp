#pragma once
// The params records of the sibling services' methods (the update service
// and the configuration service). `gaitd` only reads them, to refuse a bad
// call in the same words as the service would; `gaitctl` writes them.
//
// All records are closed. Counts are refused in the word u64, short counts
// u32, signed values i32, versions as in version.hpp. Plain data; any thread.
#include <rpc/field_list.hpp>
#include <rpc/version.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace rpc {

// The release update.apply installs. Read from "latest" / "staging", or a
// map of one variant name to its value ({"exact": "1.2.3"}, {"ref":
// "main"}, {"latest": null}); written in the same forms.
struct Target {
  struct Latest {
    bool operator==(const Latest&) const = default;
  };
  struct Exact {
    Version version;
    bool operator==(const Exact&) const = default;
  };
  struct Ref {
    std::string name;
    bool operator==(const Ref&) const = default;
  };
  struct Staging {
    bool operator==(const Staging&) const = default;
  };
  struct StagingExact {
    Version version;
    bool operator==(const StagingExact&) const = default;
  };

  std::variant<Latest, Exact, Ref, Staging, StagingExact> value;

  bool operator==(const Target&) const = default;
};

json::Value to_value(const Target& target);

struct ComponentParams {
  std::string component;
  RPC_RECORD(ComponentParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("component", &ComponentParams::component, Missing::refused)};
  }
};

struct ApplyOptions {
  bool dry_run = false;
  bool interrupt_sessions = false;
  std::optional<std::string> from_dir;
  RPC_RECORD(ApplyOptions, kClosed);
  static constexpr auto members() {
    return std::tuple{
        field("dry_run", &ApplyOptions::dry_run),
        field("interrupt_sessions", &ApplyOptions::interrupt_sessions),
        field("from_dir", &ApplyOptions::from_dir, Missing::defaulted, Written::when_present)};
  }
};

struct ApplyParams {
  std::string component;
  Target target;
  ApplyOptions options;
  RPC_RECORD(ApplyParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("component", &ApplyParams::component, Missing::refused),
                      field("target", &ApplyParams::target, Missing::refused),
                      field("options", &ApplyParams::options)};
  }
};

struct SelectParams {
  std::string component;
  Version version;
  RPC_RECORD(SelectParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("component", &SelectParams::component, Missing::refused),
                      field("version", &SelectParams::version, Missing::refused)};
  }
};

// No version: unpin.
struct PinParams {
  std::string component;
  std::optional<Version> version;
  RPC_RECORD(PinParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("component", &PinParams::component, Missing::refused),
                      field("version", &PinParams::version, Missing::refused_in_array)};
  }
};

struct LogParams {
  std::uint64_t limit = 0;
  RPC_RECORD(LogParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("limit", &LogParams::limit, Missing::refused)};
  }
};

struct ShowParams {
  std::optional<std::uint64_t> run;
  RPC_RECORD(ShowParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("run", &ShowParams::run, Missing::refused_in_array)};
  }
};

struct PolicyInstallParams {
  std::optional<std::string> version;
  RPC_RECORD(PolicyInstallParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("version", &PolicyInstallParams::version)};
  }
};

struct PolicyFetchParams {
  std::string repo;
  std::optional<std::string> revision;
  std::optional<std::string> file;
  RPC_RECORD(PolicyFetchParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("repo", &PolicyFetchParams::repo),
                      field("revision", &PolicyFetchParams::revision),
                      field("file", &PolicyFetchParams::file)};
  }
};

struct PolicySearchParams {
  std::string query;
  RPC_RECORD(PolicySearchParams, kClosed);
  static constexpr auto members() { return std::tuple{field("query", &PolicySearchParams::query)}; }
};

struct AccountLoginParams {
  bool force = false;
  RPC_RECORD(AccountLoginParams, kClosed);
  static constexpr auto members() { return std::tuple{field("force", &AccountLoginParams::force)}; }
};

struct NetConnectParams {
  std::string ssid;
  std::optional<std::string> psk;
  RPC_RECORD(NetConnectParams, kClosed);
  static constexpr auto members() {
    return std::tuple{
        field("ssid", &NetConnectParams::ssid, Missing::refused),
        field("psk", &NetConnectParams::psk, Missing::defaulted, Written::when_present)};
  }
};

struct NetForgetParams {
  std::string ssid;
  RPC_RECORD(NetForgetParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("ssid", &NetForgetParams::ssid, Missing::refused)};
  }
};

struct LogsParams {
  std::string unit;
  std::uint64_t lines = 0;
  std::int32_t boot = 0;
  RPC_RECORD(LogsParams, kClosed);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("unit", &LogsParams::unit, r), field("lines", &LogsParams::lines, r),
                      field("boot", &LogsParams::boot, r)};
  }
};

struct SetNameParams {
  std::string name;
  RPC_RECORD(SetNameParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("name", &SetNameParams::name, Missing::refused)};
  }
};

struct SetPairingPinParams {
  std::string pin;
  RPC_RECORD(SetPairingPinParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("pin", &SetPairingPinParams::pin, Missing::refused)};
  }
};

struct AuthenticateParams {
  std::string pin;
  RPC_RECORD(AuthenticateParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("pin", &AuthenticateParams::pin, Missing::refused)};
  }
};

struct PadPairParams {
  std::optional<std::string> mac;
  std::optional<std::uint32_t> timeout_seconds;
  RPC_RECORD(PadPairParams, kClosed);
  static constexpr auto members() {
    constexpr auto d = Missing::defaulted;
    constexpr auto present = Written::when_present;
    return std::tuple{field("mac", &PadPairParams::mac, d, present),
                      field("timeout_seconds", &PadPairParams::timeout_seconds, d, present)};
  }
};

struct PadForgetParams {
  std::string mac;
  RPC_RECORD(PadForgetParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("mac", &PadForgetParams::mac, Missing::refused)};
  }
};

}  // namespace rpc

template <>
struct records::ValueReader<rpc::Target> {
  static records::Outcome read(const records::Node& node, rpc::Target& out);
};
