#include "corvane/md5.hpp"

#include <cstdint>

namespace corvane {

std::string md5_hex(std::string_view text) {
  Md5 digest;
  digest.add({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return digest.hex();
}

}  // namespace corvane
