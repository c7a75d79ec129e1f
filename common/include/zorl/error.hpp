#pragma once
// One error convention for the robot family: a failure is a value carrying
// one display text. Callers log the text and, where someone asked, return it.
#include <expected>
#include <string>
#include <utility>

namespace zorl {

struct Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}

  // A new error whose text is "context: original".
  Error context(std::string_view prefix) const {
    std::string t(prefix);
    t += ": ";
    t += text;
    return Error(std::move(t));
  }

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for `return zorl::fail("...")` in a function returning Result<T>.
inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace zorl
