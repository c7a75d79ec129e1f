#pragma once
// The keys this build knows, "section.key", one for each field of the thirteen
// sections under their first names, in section order then declared order.
// Built from the same field lists that read and write the records; the loader
// tells known keys from unknown ones by it. Shared and never changed.
#include <string>
#include <vector>

namespace gaitd_params {

const std::vector<std::string>& known_keys();

}  // namespace gaitd_params
