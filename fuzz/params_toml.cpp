// The parameter file is edited by hand and by other programs: any bytes must
// read or fail cleanly, through the strict reader and through the loader that
// drops unknown keys. A file that reads must write back as text that reads to
// the same text again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gaitd_params/params.hpp"
#include "gaitd_params/serialize.hpp"

namespace {

// The loader warns about every unknown key; at fuzzing rates that is noise.
const bool quiet = [] { return ::setenv("SPDLOG_LEVEL", "off", 1) == 0; }();

// The loader reads a path: give it one in memory rather than on disk.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("params_toml", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
  }
  std::string path_with(std::string_view bytes) const {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    if (::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

void check_round_trip(const gaitd_params::Params& params) {
  const std::string written = gaitd_params::to_toml(params);
  auto again = gaitd_params::read_strict(written);
  if (!again) {
    std::fprintf(stderr, "written text does not read back: %s\n%s\n", again.error().c_str(),
                 written.c_str());
    std::abort();
  }
  if (gaitd_params::to_toml(*again) != written) {
    std::fprintf(stderr, "written text changes on a second round:\n%s\n", written.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto strict = gaitd_params::read_strict(text)) check_round_trip(*strict);

  static const MemoryFile file;
  if (auto loaded = gaitd_params::load(file.path_with(text), true)) check_round_trip(*loaded);
  return 0;
}
