/*
 * Types a known gamepad and the `pad.pair` reply, which carries either that gamepad or a failure.
 * The tag word picks the alternative; a success then reads a nested `Pad`, and a failure reads its
 * reason through the word table.
 */
#pragma once
// What the network daemon answers about gamepads: one known pad and the
// outcome of `pad.pair`, a tagged union on `outcome`.
//
// Readers follow records/reader.hpp with the clients' rules. Plain data;
// pure functions; any thread.
#include <records/reader.hpp>
#include <rpc/field_list.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace rpc {

struct Pad {
  std::string mac;
  std::string name;
  bool paired = false;
  bool trusted = false;
  bool connected = false;

  RPC_REPLY_RECORD(Pad, kOpen);
  static constexpr auto members() {
    // With every member refused when missing, the false defaults above never stand in for a flag
    // the daemon left out.
    return std::tuple{field("mac", &Pad::mac, Missing::refused),
                      field("name", &Pad::name, Missing::refused),
                      field("paired", &Pad::paired, Missing::refused),
                      field("trusted", &Pad::trusted, Missing::refused),
                      field("connected", &Pad::connected, Missing::refused)};
  }
};

enum class PairFailure : std::uint8_t { not_found, ambiguous, timeout, no_adapter, rejected, other };
// Same order as `PairFailure`, since position is the only link: "no_adapter" at index 3 is
// `PairFailure::no_adapter`.
inline constexpr std::string_view kPairFailureWords[] = {"not_found",  "ambiguous", "timeout",
                                                         "no_adapter", "rejected",  "other"};

namespace pad_pair_result {

struct Paired {
  Pad pad;

  RPC_VARIANT(PadPairResult, Paired, kOpen);
  static constexpr auto members() {
    // A "paired" answer needs a complete `Pad`: if, say, `trusted` is missing inside it, the whole
    // reply is refused.
    return std::tuple{field("pad", &Paired::pad, Missing::refused)};
  }
};

struct Failed {
  PairFailure reason = PairFailure::other;
  std::optional<std::string> detail;

  RPC_VARIANT(PadPairResult, Failed, kOpen);
  static constexpr auto members() {
    return std::tuple{field("reason", &Failed::reason, Missing::refused),
                      field("detail", &Failed::detail, Missing::refused_in_array)};
  }
};

}  // namespace pad_pair_result

// The reply of `pad.pair`.
struct PadPairResult {
  // Starts out as `Paired` with a blank pad, so check the outcome of the read before taking this
  // for a success.
  std::variant<pad_pair_result::Paired, pad_pair_result::Failed> outcome;

  bool operator==(const PadPairResult&) const = default;
};
inline constexpr std::string_view kPadPairWords[] = {"paired", "failed"};

}  // namespace rpc

// Specialised outside `rpc` because the template belongs to `records`; it must be declared before
// any code that reads a `PairFailure`.
template <>
struct records::ValueReader<rpc::PairFailure> {
  static records::Outcome read(const records::Node& node, rpc::PairFailure& out) {
    return records::read_variant(node, out, rpc::kPairFailureWords);
  }
};

template <>
struct records::ValueReader<rpc::PadPairResult> {
  static records::Outcome read(const records::Node& node, rpc::PadPairResult& out);
};
