#pragma once
// The completion token of the daemon's coroutines: an awaited operation hands
// back (error, result...) instead of throwing, so a closed peer or a cancelled
// timer is an ordinary value on the path that handles it.
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace gaitd {

inline constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace gaitd
