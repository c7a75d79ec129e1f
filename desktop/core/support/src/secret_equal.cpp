#include "corvane/secret_equal.hpp"

#include <sodium.h>

namespace corvane {

bool secret_equal(std::string_view secret, std::string_view claimed) {
  // The length is not the secret's to hide: a key has one fixed length.
  if (secret.size() != claimed.size()) return false;
  return sodium_memcmp(secret.data(), claimed.data(), secret.size()) == 0;
}

}  // namespace corvane
