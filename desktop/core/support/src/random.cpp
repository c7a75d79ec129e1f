/*
 * Fills buffers with random bytes from the kernel and makes URL-ready random text from them.
 */
#include "corvane/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "corvane/base64.hpp"

namespace corvane {

Result<void> random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom may return fewer bytes than asked, so each round continues after those already
    // filled; a signal (EINTR) just repeats the round.
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // Without GRND_NONBLOCK an unready pool blocks; any other error stays.
      return corvane::fail("系统随机数不可用：" +
                           std::error_code(errno, std::system_category()).message());
    }
  }
  return {};
}

// 32 bytes are 256 bits, which at 6 bits a character give 43 characters without padding.
Result<std::string> random_base64url_32() {
  std::array<std::uint8_t, 32> bytes{};
  if (auto filled = random_bytes(bytes); !filled) return std::unexpected(filled.error());
  return base64::encode_url_unpadded(bytes);
}

}  // namespace corvane
