#pragma once
// The files of the built-in pieces as the build puts them into the program
// (zorl_embed in gaitd/CMakeLists.txt, from src/chorale/pieces/).
#include <cstdint>
#include <span>

namespace gaitd::chorale::embedded {

extern const std::span<const std::uint8_t> wistful_score;
extern const std::span<const std::uint8_t> zorl_strut_midi;
extern const std::span<const std::uint8_t> evening_hymn_midi;

}  // namespace gaitd::chorale::embedded
