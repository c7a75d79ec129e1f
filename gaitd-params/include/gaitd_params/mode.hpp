#pragma once

namespace gaitd_params {

// Legs or the roller: picks the policies and their tuning.
enum class Mode { walk, roller };

}  // namespace gaitd_params
