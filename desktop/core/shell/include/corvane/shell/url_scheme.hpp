#pragma once
// The program's own URL scheme as a URL class of the current user, so that
// sign-in redirects come back to it: the class key with its description and
// the "URL Protocol" mark, its icon and its open command, written on every
// start in that order. The first failing call ends the registration.

#include <filesystem>
#include <string>

#include "corvane/error.hpp"
#include "corvane/platform/desktop_services.hpp"

namespace corvane::shell {

Result<void> register_url_scheme(platform::Registry& registry, const std::string& scheme,
                                 const std::string& app_id, const std::filesystem::path& program);

}  // namespace corvane::shell
