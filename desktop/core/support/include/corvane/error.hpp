#pragma once
// The desktop program's one failure convention: a failure is a value that
// carries the one sentence the page or the log shows.

#include <expected>
#include <string>

namespace corvane {

struct Error {
  std::string text;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

}  // namespace corvane
