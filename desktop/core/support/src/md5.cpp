#include "corvane/md5.hpp"

#include "evp_digest.hpp"

namespace corvane {

struct Md5::Context : digest_detail::EvpDigest {
  Context() : EvpDigest(EVP_md5()) {}
};

std::string md5_hex(std::string_view text) {
  Md5 digest;
  digest.add({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return digest.hex();
}

Md5::Md5() : context_(std::make_unique<Context>()) {}

Md5::~Md5() = default;

void Md5::add(std::span<const std::uint8_t> piece) {
  context_->add(piece);
}

std::string Md5::hex() {
  return context_->hex();
}

}  // namespace corvane
