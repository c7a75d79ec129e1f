#pragma once
// Drawing the configure editor: the key list in a box titled with the file,
// the help and key line below it, the prompts, and the search box over the
// list.
//
// Screen thread; draws into the frame it is given and nowhere else.
#include <terminal/buffer.hpp>

#include <cstddef>
#include <filesystem>

#include "gaitctl/configure/editor_state.hpp"

namespace gaitctl::configure {

void draw_editor(const EditorState& state, const std::filesystem::path& file,
                 terminal::Buffer& frame);

// The first list line shown in a list area `height` rows high (borders
// included) with `selected` kept in the middle and the last page full.
std::size_t first_shown_line(std::size_t line_count, std::size_t selected, std::size_t height);

// The search box's width over a list area `width` columns wide.
std::uint16_t search_box_width(std::uint16_t width);

}  // namespace gaitctl::configure
