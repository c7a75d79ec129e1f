#pragma once
// Comparing a secret with a text that claims to be it. Any thread.

#include <string_view>

namespace corvane {

// Whether `claimed` is `secret`, taking as long for every text of the
// secret's length whatever it holds, so that the time of a refusal tells
// nothing of how much of a guess was right.
bool secret_equal(std::string_view secret, std::string_view claimed);

}  // namespace corvane
