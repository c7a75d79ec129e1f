#include "gaitd/seam/sound_bank.hpp"

#include <system_error>

namespace gaitd::sound_bank {
namespace {

namespace fs = std::filesystem;

// Calls `visit` for each entry of `folder` until it answers true; a folder
// that cannot be listed, or stops listing halfway, ends the walk quietly.
template <class Visit>
bool any_entry(const fs::path& folder, Visit&& visit) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (visit(*it)) return true;
  }
  return false;
}

}  // namespace

bool has_clips(const fs::path& bank) {
  // A clip counts only inside a folder of the bank.
  return any_entry(bank, [](const fs::directory_entry& entry) {
    return any_entry(entry.path(),
                     [](const fs::directory_entry& clip) { return is_clip(clip.path()); });
  });
}

bool is_clip(const fs::path& file) {
  return file.extension() == ".wav";
}

}  // namespace gaitd::sound_bank
