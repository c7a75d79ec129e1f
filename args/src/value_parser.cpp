/*
 * Builds the ready-made value parsers: a function from text to a typed value, the list of allowed
 * words, and whether bytes that are not UTF-8 are accepted.
 */
#include "args/value_parser.hpp"

#include <algorithm>
#include <filesystem>

namespace args {

ValueParser text_value() {
  return {[](std::string_view text) -> std::expected<std::any, std::string> {
            return std::any(std::string(text));
          },
          {},
          false};
}

// Accepts any bytes, since a file name need not be valid UTF-8.
ValueParser path_value() {
  return {[](std::string_view text) -> std::expected<std::any, std::string> {
            return std::any(std::filesystem::path(std::string(text)));
          },
          {},
          true};
}

ValueParser one_of(std::vector<std::string> words) {
  // Captures its own copy of the words, so moving the original into the result below leaves the
  // check intact.
  auto read = [words](std::string_view text) -> std::expected<std::any, std::string> {
    if (std::find(words.begin(), words.end(), text) == words.end())
      return std::unexpected(std::string());
    return std::any(std::string(text));
  };
  return {read, std::move(words), false};
}

}  // namespace args
