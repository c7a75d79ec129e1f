#pragma once
// The error of every body operation. Each variant renders one display text;
// callers log it or hand it on, and the body stays usable after any of them.
#include <cstddef>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zorl_control::io {

class BusError {
 public:
  // Opening a device or connecting to a peer failed.
  struct Port {
    std::string path;
    std::string source;
    bool operator==(const Port&) const = default;
  };
  // A transaction was refused or failed.
  struct Bus {
    std::string text;
    bool operator==(const Bus&) const = default;
  };
  // A reply carried the wrong number of bytes.
  struct ShortRead {
    std::string what;
    std::size_t expected = 0;
    std::size_t got = 0;
    bool operator==(const ShortRead&) const = default;
  };
  // The fake body was told to fail.
  struct Simulated {
    bool operator==(const Simulated&) const = default;
  };
  using Kind = std::variant<Port, Bus, ShortRead, Simulated>;

  template <class K>
  requires std::is_constructible_v<Kind, K> BusError(K kind)
      : kind_(std::move(kind)) {}  // NOLINT: any one variant converts
  static BusError port(std::string path, std::string source) {
    return Port{std::move(path), std::move(source)};
  }
  static BusError bus(std::string text) { return Bus{std::move(text)}; }
  static BusError short_read(std::string what, std::size_t expected, std::size_t got) {
    return ShortRead{std::move(what), expected, got};
  }
  static BusError simulated() { return Simulated{}; }

  const Kind& kind() const { return kind_; }
  std::string text() const;

  bool operator==(const BusError&) const = default;

 private:
  Kind kind_;
};

template <class T>
using BusResult = std::expected<T, BusError>;

inline std::unexpected<BusError> bus_failure(std::string text) {
  return std::unexpected(BusError::bus(std::move(text)));
}

}  // namespace zorl_control::io
