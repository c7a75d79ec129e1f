#pragma once
#include <string_view>

namespace gaitd_params {

// The switch-off value of a model path: "none" in any ASCII letter case, with
// nothing around it.
bool is_none_value(std::string_view text);

}  // namespace gaitd_params
