/*
 * Turns an errno value into its message text.
 */
#include "corvane/system_text.hpp"

#include <system_error>

namespace corvane {

std::string system_text(int error) {
  return std::generic_category().message(error);
}

}  // namespace corvane
