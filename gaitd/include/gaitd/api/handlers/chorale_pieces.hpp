#pragma once
// Which built-in chorale pieces this robot can sing, for the refusals of
// `robot.chorale`. Pure; any thread.
//
// The scores are embedded in the program, so pieces 1 (wistful),
// 2 (zorl-strut) and 3 (evening-hymn) are always there; no other number is.
#include <cstdint>
#include <optional>
#include <string>

namespace gaitd::chorale {

// "1 (wistful), 2 (zorl-strut), 3 (evening-hymn)"
std::string piece_names();

// False when no piece was named; true for a number that is not a built-in
// piece, 0 included.
bool piece_missing(std::optional<std::uint8_t> piece);

}  // namespace gaitd::chorale
