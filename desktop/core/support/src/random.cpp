#include "corvane/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>

#include "corvane/base64.hpp"

namespace corvane {

void random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
    // EINTR only: without GRND_NONBLOCK the call blocks until the pool is ready.
  }
}

std::string random_base64url_32() {
  std::array<std::uint8_t, 32> bytes{};
  random_bytes(bytes);
  return base64::encode_url_unpadded(bytes);
}

}  // namespace corvane
