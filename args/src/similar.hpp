#pragma once
// The closest of a few candidates to a mistyped word, for "tip: a similar …
// exists" lines: Jaro similarity above 0.7, the best one wins.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace args {

std::optional<std::string> most_similar(std::string_view typed,
                                        const std::vector<std::string>& candidates);

}  // namespace args
