#pragma once
// The protocol version and the release that the daemon and the terminal tool
// are built as; both say these in `hello` and `--version`.
#include <cstdint>
#include <string_view>

namespace rpc {

inline constexpr std::uint32_t kApiVersion = 40;
inline constexpr std::string_view kRelease = "0.15.1";

}  // namespace rpc
